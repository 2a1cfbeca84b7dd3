#include "RtProbe.h"

#include <atomic>
#include <cerrno>
#include <dlfcn.h>
#include <malloc.h>
#include <pthread.h>
#include <semaphore.h>
#include <stdlib.h>
#include <unistd.h>

// glibc's own allocator entry points, which the replacements below forward to.
extern "C"
{
void* __libc_malloc (size_t) noexcept;
void* __libc_calloc (size_t, size_t) noexcept;
void* __libc_realloc (void*, size_t) noexcept;
void* __libc_memalign (size_t, size_t) noexcept;
void __libc_free (void*) noexcept;
}

namespace vv::rt
{
namespace
{
// Trivial, so the executable's static TLS holds it: no allocation, no
// constructor call on first use from inside malloc.
struct ThreadProbe
{
    int armed;
    Counts counts;
};

thread_local ThreadProbe probe;

std::atomic<int64_t> heapBytes { 0 };
std::atomic<int64_t> heapBlocks { 0 };

inline void noteAllocated (void* p) noexcept
{
    if (p == nullptr)
        return;
    heapBytes.fetch_add (static_cast<int64_t> (malloc_usable_size (p)), std::memory_order_relaxed);
    heapBlocks.fetch_add (1, std::memory_order_relaxed);
}

inline void noteFreeing (void* p) noexcept
{
    if (p == nullptr)
        return;
    heapBytes.fetch_sub (static_cast<int64_t> (malloc_usable_size (p)), std::memory_order_relaxed);
    heapBlocks.fetch_sub (1, std::memory_order_relaxed);
}

inline void countAllocation() noexcept
{
    if (probe.armed != 0)
        ++probe.counts.allocations;
}

inline void countLock() noexcept
{
    if (probe.armed != 0)
        ++probe.counts.locks;
}

template <typename Fn>
Fn resolve (const char* name) noexcept
{
    return reinterpret_cast<Fn> (dlsym (RTLD_NEXT, name));
}

using MutexFn = int (*) (pthread_mutex_t*);
using RwFn = int (*) (pthread_rwlock_t*);
using SemFn = int (*) (sem_t*);

// The real functions, looked up once. No function-local statics: their guard
// could itself lock.
std::atomic<MutexFn> mutexLockFn { nullptr };
std::atomic<RwFn> rdLockFn { nullptr };
std::atomic<RwFn> wrLockFn { nullptr };
std::atomic<SemFn> semWaitFn { nullptr };

template <typename Fn>
Fn real (std::atomic<Fn>& slot, const char* name) noexcept
{
    auto fn = slot.load (std::memory_order_relaxed);
    if (fn == nullptr)
    {
        fn = resolve<Fn> (name);
        slot.store (fn, std::memory_order_relaxed);
    }
    return fn;
}

__attribute__ ((constructor)) void resolveAll()
{
    real (mutexLockFn, "pthread_mutex_lock");
    real (rdLockFn, "pthread_rwlock_rdlock");
    real (wrLockFn, "pthread_rwlock_wrlock");
    real (semWaitFn, "sem_wait");
}
} // namespace

void beginCall() noexcept
{
    probe.counts = {};
    probe.armed = 1;
}

Counts endCall() noexcept
{
    probe.armed = 0;
    return probe.counts;
}

int64_t liveBytes() noexcept { return heapBytes.load (std::memory_order_relaxed); }
int64_t liveBlocks() noexcept { return heapBlocks.load (std::memory_order_relaxed); }
} // namespace vv::rt

//==============================================================================
// The replacements. Every one forwards to glibc and only counts.
using namespace vv::rt;

// Exported (the build hides everything by default) so that the dynamic
// linker binds the plug-ins' calls here.
#define VV_EXPORT __attribute__ ((visibility ("default")))

extern "C"
{
VV_EXPORT void* malloc (size_t n) noexcept
{
    countAllocation();
    auto* p = __libc_malloc (n);
    noteAllocated (p);
    return p;
}

VV_EXPORT void free (void* p) noexcept
{
    if (p == nullptr)
        return;
    if (probe.armed != 0)
        ++probe.counts.frees;
    noteFreeing (p);
    __libc_free (p);
}

VV_EXPORT void* calloc (size_t count, size_t size) noexcept
{
    countAllocation();
    auto* p = __libc_calloc (count, size);
    noteAllocated (p);
    return p;
}

VV_EXPORT void* realloc (void* old, size_t n) noexcept
{
    countAllocation();
    noteFreeing (old);
    auto* p = __libc_realloc (old, n);
    if (p == nullptr && old != nullptr && n != 0)
        noteAllocated (old);  // the old block is still there
    else
        noteAllocated (p);
    return p;
}

VV_EXPORT void* memalign (size_t alignment, size_t n) noexcept
{
    countAllocation();
    auto* p = __libc_memalign (alignment, n);
    noteAllocated (p);
    return p;
}

VV_EXPORT int posix_memalign (void** out, size_t alignment, size_t n) noexcept
{
    if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    countAllocation();
    auto* p = __libc_memalign (alignment, n);
    if (p == nullptr)
        return ENOMEM;
    noteAllocated (p);
    *out = p;
    return 0;
}

VV_EXPORT void* aligned_alloc (size_t alignment, size_t n) noexcept
{
    return memalign (alignment, n);
}

VV_EXPORT void* valloc (size_t n) noexcept
{
    return memalign (static_cast<size_t> (sysconf (_SC_PAGESIZE)), n);
}

VV_EXPORT void* pvalloc (size_t n) noexcept
{
    const auto page = static_cast<size_t> (sysconf (_SC_PAGESIZE));
    return memalign (page, (n + page - 1) / page * page);
}

VV_EXPORT int pthread_mutex_lock (pthread_mutex_t* m) noexcept
{
    countLock();
    return real (mutexLockFn, "pthread_mutex_lock") (m);
}

VV_EXPORT int pthread_rwlock_rdlock (pthread_rwlock_t* l) noexcept
{
    countLock();
    return real (rdLockFn, "pthread_rwlock_rdlock") (l);
}

VV_EXPORT int pthread_rwlock_wrlock (pthread_rwlock_t* l) noexcept
{
    countLock();
    return real (wrLockFn, "pthread_rwlock_wrlock") (l);
}

VV_EXPORT int sem_wait (sem_t* s)
{
    countLock();
    return real (semWaitFn, "sem_wait") (s);
}
}

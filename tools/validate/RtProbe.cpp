/*
 * Interposes on the process's heap functions and blocking lock functions, noting calls as they
 * pass to the real implementation. Two separate tallies come out of that: call counts held per
 * thread, gathered between beginCall and endCall on that same thread, and process-wide totals of
 * live heap bytes and blocks, which run whether or not a thread is armed. The replacements hand
 * their return address down to counts(), which tests it against the range set by watchObjectsIn,
 * so the range has to be in place before beginCall. Under a sanitizer the allocator replacements
 * are left out, and onMalloc and onFree feed the same tallies without an address.
 */
#include "RtProbe.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <link.h>
#include <new>
#include <malloc.h>
#include <pthread.h>
#include <semaphore.h>
#include <stdlib.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer owns malloc: the probe counts through its allocation hooks,
// which do not say who called.
#define VV_SANITIZER_OWNS_MALLOC 1
extern "C"
{
int __sanitizer_install_malloc_and_free_hooks (void (*) (const volatile void*, size_t),
                                               void (*) (const volatile void*));
size_t __sanitizer_get_allocated_size (const volatile void*);
}
#else
// glibc's own allocator entry points, which the replacements below forward to.
extern "C"
{
// Linked by name rather than looked up with dlsym, because dlsym may itself allocate and would
// then re-enter the malloc being resolved.
void* __libc_malloc (size_t) noexcept;
void* __libc_calloc (size_t, size_t) noexcept;
void* __libc_realloc (void*, size_t) noexcept;
void* __libc_memalign (size_t, size_t) noexcept;
void __libc_free (void*) noexcept;
}
#endif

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

// One per thread, so the counts need no atomics, and arming one thread leaves calls made on the
// others uncounted.
thread_local ThreadProbe probe;

// Constant-initialised, so allocations made before main, even by other static constructors, add to
// a valid total that no later initialiser resets.
std::atomic<int64_t> heapBytes { 0 };
std::atomic<int64_t> heapBlocks { 0 };

// Adds the usable size, which can exceed the size asked for. noteFreeing reads the same figure
// from the block, so the two cancel without the requested size being stored anywhere.
inline void noteAllocated (void* p) noexcept
{
    if (p == nullptr)
        return;
    heapBytes.fetch_add (static_cast<int64_t> (malloc_usable_size (p)), std::memory_order_relaxed);
    heapBlocks.fetch_add (1, std::memory_order_relaxed);
}

// Has to run before the block is released, since malloc_usable_size reads the block's own
// bookkeeping.
inline void noteFreeing (void* p) noexcept
{
    if (p == nullptr)
        return;
    heapBytes.fetch_sub (static_cast<int64_t> (malloc_usable_size (p)), std::memory_order_relaxed);
    heapBlocks.fetch_sub (1, std::memory_order_relaxed);
}

// The code range counted from, [lo, hi); lo == hi counts every caller.
std::atomic<uintptr_t> watchLo { 0 };
std::atomic<uintptr_t> watchHi { 0 };

// The armed test comes first so that an unarmed thread pays for nothing more. With lo 0x1000 and
// hi 0x3000, a caller at 0x1000 or 0x2fff counts and one at 0x3000 does not. A null caller lies
// outside a set range, so it counts only while lo equals hi.
inline bool counts (const void* caller) noexcept
{
    if (probe.armed == 0)
        return false;
    const auto lo = watchLo.load (std::memory_order_relaxed);
    const auto hi = watchHi.load (std::memory_order_relaxed);
    const auto at = reinterpret_cast<uintptr_t> (caller);
    return lo == hi || (at >= lo && at < hi);
}

inline void countAllocation (const void* caller) noexcept
{
    if (counts (caller))
        ++probe.counts.allocations;
}

inline void countFree (const void* caller) noexcept
{
    if (counts (caller))
        ++probe.counts.frees;
}

inline void countLock (const void* caller) noexcept
{
    if (counts (caller))
        ++probe.counts.locks;
}

struct Search
{
    const char* component;  // "/<bundle name>/"
    uintptr_t lo, hi;
};

// Callback for dl_iterate_phdr, where returning 0 means carry on with the next object. It does so
// even after a match, because several objects may be loaded from the same folder. The slashes
// around the name make it match a whole folder name, not the tail of a longer one.
int findObjects (dl_phdr_info* info, size_t, void* data)
{
    auto& search = *static_cast<Search*> (data);
    if (info->dlpi_name == nullptr || std::strstr (info->dlpi_name, search.component) == nullptr)
        return 0;
    for (int i = 0; i < info->dlpi_phnum; ++i)
    {
        const auto& segment = info->dlpi_phdr[i];
        // Return addresses lie in executable code, so data and read-only segments are left out of
        // the range.
        if (segment.p_type != PT_LOAD || (segment.p_flags & PF_X) == 0)
            continue;
        // Segment addresses are relative to where the object was loaded. A load address of
        // 0x400000 with p_vaddr 0x1000 and p_memsz 0x2000 gives 0x401000 to 0x403000.
        const uintptr_t start = info->dlpi_addr + segment.p_vaddr;
        // Zero stands for "nothing found yet"; without that test the minimum would stay at 0.
        search.lo = search.lo == 0 ? start : std::min (search.lo, start);
        search.hi = std::max (search.hi, start + segment.p_memsz);
    }
    return 0;
}

template <typename Fn>
Fn resolve (const char* name) noexcept
{
    // RTLD_NEXT skips the exported replacement of the same name. A plain lookup could find that
    // one, and forwarding to it would recurse without end.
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

// Two threads may both find the slot empty and both look the name up, but they store the same
// pointer, so relaxed order is enough.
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

#if VV_SANITIZER_OWNS_MALLOC
void onMalloc (const volatile void* p, size_t n)
{
    // No caller is known here, so once a range is set sanitizer allocations drop out of the
    // counts; canAttributeAllocations reports this.
    countAllocation (nullptr);
    if (p != nullptr)
    {
        heapBytes.fetch_add (static_cast<int64_t> (n), std::memory_order_relaxed);
        heapBlocks.fetch_add (1, std::memory_order_relaxed);
    }
}

void onFree (const volatile void* p)
{
    if (p == nullptr)
        return;
    countFree (nullptr);
    heapBytes.fetch_sub (static_cast<int64_t> (__sanitizer_get_allocated_size (p)), std::memory_order_relaxed);
    heapBlocks.fetch_sub (1, std::memory_order_relaxed);
}
#endif

// Runs before main, so the lookups are normally done before a thread is armed. A lock call that
// comes earlier still works, as real() fills its slot on demand.
__attribute__ ((constructor)) void resolveAll()
{
#if VV_SANITIZER_OWNS_MALLOC
    __sanitizer_install_malloc_and_free_hooks (onMalloc, onFree);
#endif
    real (mutexLockFn, "pthread_mutex_lock");
    real (rdLockFn, "pthread_rwlock_rdlock");
    real (wrLockFn, "pthread_rwlock_wrlock");
    real (semWaitFn, "sem_wait");
}
} // namespace

bool watchObjectsIn (const char* bundleName) noexcept
{
    char component[PATH_MAX];
    // snprintf returns the length it needed, so a result that reaches the buffer size means the
    // name was cut short and could match the wrong folder.
    if (std::snprintf (component, sizeof (component), "/%s/", bundleName) >= (int) sizeof (component))
        return false;
    Search search { component, 0, 0 };
    dl_iterate_phdr (findObjects, &search);
    // With no match both bounds are still 0. Storing them would mean "count every caller", so the
    // function returns false and leaves the previous range in force.
    if (search.lo >= search.hi)
        return false;
    watchLo.store (search.lo);
    watchHi.store (search.hi);
    return true;
}

bool canAttributeAllocations() noexcept
{
#if VV_SANITIZER_OWNS_MALLOC
    return false;
#else
    return true;
#endif
}

void watchEverything() noexcept
{
    watchLo.store (0);
    watchHi.store (0);
}

// Pairs do not nest: a second beginCall clears the counts so far, and the first endCall disarms
// the thread.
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

// Bytes and blocks are separate atomics, so two reads are not one snapshot while other threads
// allocate.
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
// Must be expanded in the exported function itself. Inside a helper it could give an address in
// this code instead of the plug-in's, which is why the helpers take the caller as a parameter.
#define VV_CALLER __builtin_return_address (0)

#if ! VV_SANITIZER_OWNS_MALLOC
// The request is counted before the outcome is known, so a failed allocation counts as a call but
// adds nothing to the live totals.
VV_EXPORT void* malloc (size_t n) noexcept
{
    countAllocation (VV_CALLER);
    auto* p = __libc_malloc (n);
    noteAllocated (p);
    return p;
}

VV_EXPORT void free (void* p) noexcept
{
    if (p == nullptr)
        return;
    countFree (VV_CALLER);
    noteFreeing (p);
    __libc_free (p);
}

VV_EXPORT void* calloc (size_t count, size_t size) noexcept
{
    countAllocation (VV_CALLER);
    auto* p = __libc_calloc (count, size);
    noteAllocated (p);
    return p;
}

// Counts as one allocation and no free, even when it only shrinks or releases the block. The old
// size is taken off first because the block may be gone afterwards: going from 104 usable bytes to
// 200 changes the totals by -104 + 200 = 96 bytes and 0 blocks.
VV_EXPORT void* realloc (void* old, size_t n) noexcept
{
    countAllocation (VV_CALLER);
    noteFreeing (old);
    auto* p = __libc_realloc (old, n);
    // A null result with n equal to 0 is not a failure: the old block has been released, so it
    // must not be added back.
    if (p == nullptr && old != nullptr && n != 0)
        noteAllocated (old);  // the old block is still there
    else
        noteAllocated (p);
    return p;
}

namespace
{
void* alignedFrom (const void* caller, size_t alignment, size_t n) noexcept
{
    countAllocation (caller);
    auto* p = __libc_memalign (alignment, n);
    noteAllocated (p);
    return p;
}
} // namespace

VV_EXPORT void* memalign (size_t alignment, size_t n) noexcept
{
    return alignedFrom (VV_CALLER, alignment, n);
}

VV_EXPORT int posix_memalign (void** out, size_t alignment, size_t n) noexcept
{
    // Errors are returned, not set in errno, and a rejected alignment is not counted. 24 fails
    // because 24 & 23 is 16; 0 fails the size test.
    if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    auto* p = alignedFrom (VV_CALLER, alignment, n);
    if (p == nullptr)
        return ENOMEM;
    *out = p;
    return 0;
}

VV_EXPORT void* aligned_alloc (size_t alignment, size_t n) noexcept
{
    return alignedFrom (VV_CALLER, alignment, n);
}

VV_EXPORT void* valloc (size_t n) noexcept
{
    return alignedFrom (VV_CALLER, static_cast<size_t> (sysconf (_SC_PAGESIZE)), n);
}

VV_EXPORT void* pvalloc (size_t n) noexcept
{
    const auto page = static_cast<size_t> (sysconf (_SC_PAGESIZE));
    // Rounds up to whole pages: with 4096-byte pages, 5000 becomes 9095 / 4096 = 2 pages, 8192
    // bytes.
    return alignedFrom (VV_CALLER, page, (n + page - 1) / page * page);
}

#endif

// Counted before the wait and whether or not the lock is contended, since the caller could have
// blocked either way.
VV_EXPORT int pthread_mutex_lock (pthread_mutex_t* m) noexcept
{
    countLock (VV_CALLER);
    return real (mutexLockFn, "pthread_mutex_lock") (m);
}

VV_EXPORT int pthread_rwlock_rdlock (pthread_rwlock_t* l) noexcept
{
    countLock (VV_CALLER);
    return real (rdLockFn, "pthread_rwlock_rdlock") (l);
}

VV_EXPORT int pthread_rwlock_wrlock (pthread_rwlock_t* l) noexcept
{
    countLock (VV_CALLER);
    return real (wrLockFn, "pthread_rwlock_wrlock") (l);
}

// Not noexcept, unlike the other lock hooks: sem_wait is a cancellation point, and glibc cancels a
// thread by unwinding its stack.
VV_EXPORT int sem_wait (sem_t* s)
{
    countLock (VV_CALLER);
    return real (semWaitFn, "sem_wait") (s);
}
}

#if ! VV_SANITIZER_OWNS_MALLOC
//==============================================================================
// operator new and delete, replaced so that the caller seen is the code that
// asked for the memory, not libstdc++'s own operator new.
namespace
{
void* newFrom (const void* caller, size_t n)
{
    countAllocation (caller);
    // Goes straight to glibc, so one new counts once and not again in malloc. Zero bytes becomes
    // one because operator new must return a non-null pointer.
    auto* p = __libc_malloc (n != 0 ? n : 1);
    if (p == nullptr)
        throw std::bad_alloc();
    noteAllocated (p);
    return p;
}

void* newFrom (const void* caller, size_t n, std::align_val_t alignment)
{
    countAllocation (caller);
    auto* p = __libc_memalign (static_cast<size_t> (alignment), n != 0 ? n : 1);
    if (p == nullptr)
        throw std::bad_alloc();
    noteAllocated (p);
    return p;
}

// Serves all the delete forms below, since blocks from both newFrom overloads, aligned or not, go
// back through the same __libc_free.
void deleteFrom (const void* caller, void* p) noexcept
{
    if (p == nullptr)
        return;
    countFree (caller);
    noteFreeing (p);
    __libc_free (p);
}
} // namespace

VV_EXPORT void* operator new (size_t n) { return newFrom (VV_CALLER, n); }
VV_EXPORT void* operator new[] (size_t n) { return newFrom (VV_CALLER, n); }
VV_EXPORT void* operator new (size_t n, std::align_val_t a) { return newFrom (VV_CALLER, n, a); }
VV_EXPORT void* operator new[] (size_t n, std::align_val_t a) { return newFrom (VV_CALLER, n, a); }

VV_EXPORT void* operator new (size_t n, const std::nothrow_t&) noexcept
{
    // The nothrow forms must report failure as null, and an exception leaving a noexcept function
    // would end the process.
    try { return newFrom (VV_CALLER, n); } catch (...) { return nullptr; }
}
VV_EXPORT void* operator new[] (size_t n, const std::nothrow_t&) noexcept
{
    try { return newFrom (VV_CALLER, n); } catch (...) { return nullptr; }
}
VV_EXPORT void* operator new (size_t n, std::align_val_t a, const std::nothrow_t&) noexcept
{
    try { return newFrom (VV_CALLER, n, a); } catch (...) { return nullptr; }
}
VV_EXPORT void* operator new[] (size_t n, std::align_val_t a, const std::nothrow_t&) noexcept
{
    try { return newFrom (VV_CALLER, n, a); } catch (...) { return nullptr; }
}

VV_EXPORT void operator delete (void* p) noexcept { deleteFrom (VV_CALLER, p); }
VV_EXPORT void operator delete[] (void* p) noexcept { deleteFrom (VV_CALLER, p); }
// The size argument is ignored: noteFreeing asks the heap for the usable size, which is the figure
// that was added.
VV_EXPORT void operator delete (void* p, size_t) noexcept { deleteFrom (VV_CALLER, p); }
VV_EXPORT void operator delete[] (void* p, size_t) noexcept { deleteFrom (VV_CALLER, p); }
VV_EXPORT void operator delete (void* p, std::align_val_t) noexcept { deleteFrom (VV_CALLER, p); }
VV_EXPORT void operator delete[] (void* p, std::align_val_t) noexcept { deleteFrom (VV_CALLER, p); }
VV_EXPORT void operator delete (void* p, size_t, std::align_val_t) noexcept { deleteFrom (VV_CALLER, p); }
VV_EXPORT void operator delete[] (void* p, size_t, std::align_val_t) noexcept { deleteFrom (VV_CALLER, p); }
VV_EXPORT void operator delete (void* p, const std::nothrow_t&) noexcept { deleteFrom (VV_CALLER, p); }
VV_EXPORT void operator delete[] (void* p, const std::nothrow_t&) noexcept { deleteFrom (VV_CALLER, p); }
VV_EXPORT void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept { deleteFrom (VV_CALLER, p); }
VV_EXPORT void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { deleteFrom (VV_CALLER, p); }
#endif

#pragma once

// Counts heap allocations on the calling thread. Including this header puts the
// test executable's own malloc family in front of glibc's (code loaded at run
// time binds to it too), so exactly one source file of an executable may
// include it. Under AddressSanitizer or ThreadSanitizer, which own malloc, it
// counts through the sanitizer's allocation hooks instead.

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VELK_SANITIZER_OWNS_MALLOC 1
#endif

namespace velktest
{
namespace counting_malloc
{
inline thread_local bool counting = false;
inline thread_local int allocations = 0;

inline void count()
{
    if (counting)
        ++allocations;
}
} // namespace counting_malloc

// The number of malloc-family calls made on this thread while fn runs.
template <typename Fn>
int allocationsDuring (Fn&& fn)
{
    // The compiler takes malloc for a call that touches no program memory:
    // the barriers keep the counters' stores and loads around it.
    counting_malloc::allocations = 0;
    counting_malloc::counting = true;
    std::atomic_signal_fence (std::memory_order_seq_cst);
    fn();
    std::atomic_signal_fence (std::memory_order_seq_cst);
    counting_malloc::counting = false;
    return counting_malloc::allocations;
}
} // namespace velktest

#if VELK_SANITIZER_OWNS_MALLOC
extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*) (const volatile void*, size_t),
                                                          void (*) (const volatile void*));

namespace velktest::counting_malloc
{
inline void onMalloc (const volatile void*, size_t) { count(); }
inline void onFree (const volatile void*) {}
// Installed when the one file that includes this header starts up.
[[maybe_unused]] static const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks (onMalloc, onFree);
} // namespace velktest::counting_malloc
#else
extern "C"
{
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void* __libc_memalign (size_t, size_t);
}

extern "C"
{
void* malloc (size_t n) { velktest::counting_malloc::count(); return __libc_malloc (n); }
void* calloc (size_t n, size_t size) { velktest::counting_malloc::count(); return __libc_calloc (n, size); }
void* realloc (void* p, size_t n) { velktest::counting_malloc::count(); return __libc_realloc (p, n); }
void* memalign (size_t alignment, size_t n) { velktest::counting_malloc::count(); return __libc_memalign (alignment, n); }
void* aligned_alloc (size_t alignment, size_t n) { velktest::counting_malloc::count(); return __libc_memalign (alignment, n); }
int posix_memalign (void** out, size_t alignment, size_t n)
{
    velktest::counting_malloc::count();
    *out = __libc_memalign (alignment, n);
    return *out != nullptr ? 0 : ENOMEM;
}
}
#endif

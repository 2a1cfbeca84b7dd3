#pragma once

// Counts heap calls and blocking lock calls made on a thread while it is
// armed. The hooks are the process's own malloc family, operator new and
// delete, and pthread lock functions (exported from the executable, so the
// plug-ins loaded into the process call them too); they cost a thread-local
// test when not armed. Each hook knows its caller's address, so the count can
// be limited to the calls made from one shared object.

#include <cstddef>
#include <cstdint>

namespace vv::rt
{
struct Counts
{
    uint64_t allocations = 0;   // malloc, calloc, realloc, memalign family
    uint64_t frees = 0;         // free of a non-null pointer
    uint64_t locks = 0;         // mutex and rwlock locks, semaphore waits

    Counts& operator+= (const Counts& o) noexcept
    {
        allocations += o.allocations;
        frees += o.frees;
        locks += o.locks;
        return *this;
    }
};

// Counts, from now on, only the calls made from the code of the shared
// objects loaded from inside a folder of this name: the plug-in's bundle (or
// the copy of it that a host found), not the host. False when none is mapped.
// Call it again after the object may have been reloaded.
bool watchObjectsIn (const char* bundleName) noexcept;
// Counts every call again.
void watchEverything() noexcept;

// False under a sanitizer that owns malloc: its hooks do not say who called,
// so allocations cannot be limited to one shared object.
bool canAttributeAllocations() noexcept;

// Starts counting on the calling thread.
void beginCall() noexcept;

// Stops counting and returns what the thread did since beginCall.
Counts endCall() noexcept;

// Bytes and blocks currently allocated in the whole process.
int64_t liveBytes() noexcept;
int64_t liveBlocks() noexcept;
} // namespace vv::rt

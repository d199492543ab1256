/*
 * Replaces the C and C++ heap functions with versions that bump thread-local counters and forward
 * to glibc's internal entry points. A scope object switches counting on for its thread and
 * remembers the counter values at its start, so its results are differences. Each replacement has
 * to count a request once and must not allocate on its own account, since that would re-enter it.
 */
#include "support/AllocationCounter.h"

#include <cstddef>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define BRIMOLUSK_COUNT_ALLOCATIONS 0 // the sanitizers bring their own allocator
#else
 #define BRIMOLUSK_COUNT_ALLOCATIONS 1
#endif

// glibc's own allocator entry points, which the replacements below forward to.
extern "C" void* __libc_malloc (std::size_t);
extern "C" void* __libc_calloc (std::size_t, std::size_t);
extern "C" void* __libc_realloc (void*, std::size_t);
extern "C" void* __libc_memalign (std::size_t, std::size_t);
extern "C" void __libc_free (void*);

namespace
{
// Constant initial values matter here: malloc can run very early in a thread, before any dynamic
// initialisation could be relied on.
thread_local bool counting = false;
// The totals are never reset, which lets scopes nest: an inner scope's calls also count for the
// outer one.
thread_local std::int64_t count = 0;
thread_local std::int64_t freeCount = 0;

inline void noteAllocation() noexcept
{
    if (counting)
        ++count;
}

inline void freeBlock (void* p) noexcept
{
    if (counting && p != nullptr)
        ++freeCount;
    // The block goes back to glibc whether or not it was counted.
    __libc_free (p);
}
} // namespace

namespace tarnqv::test
{

// Create, read and destroy a scope on the same thread, because another thread has its own
// counters.
ScopedAllocationCounter::ScopedAllocationCounter() noexcept
    : startCount (count), startFrees (freeCount), wasCounting (counting)
{
    counting = true;
}

// Restores the earlier state instead of switching off, so an outer scope goes on counting after an
// inner one ends. Nested scopes must therefore end in reverse order.
ScopedAllocationCounter::~ScopedAllocationCounter() noexcept { counting = wasCounting; }

std::int64_t ScopedAllocationCounter::allocations() const noexcept { return count - startCount; }

std::int64_t ScopedAllocationCounter::frees() const noexcept { return freeCount - startFrees; }

// When false, the replacements below are not compiled and the counts stay at 0, which must not be
// read as "no allocations".
bool ScopedAllocationCounter::isActive() noexcept { return BRIMOLUSK_COUNT_ALLOCATIONS != 0; }

} // namespace tarnqv::test

#if BRIMOLUSK_COUNT_ALLOCATIONS
extern "C"
{
void* malloc (std::size_t size)
{
    // Counted before the call, so a failed request counts too.
    noteAllocation();
    return __libc_malloc (size);
}

void* calloc (std::size_t n, std::size_t size)
{
    noteAllocation();
    return __libc_calloc (n, size);
}

void* realloc (void* p, std::size_t size)
{
    // Moving a block counts once, as an allocation.
    noteAllocation();
    return __libc_realloc (p, size);
}

void* memalign (std::size_t alignment, std::size_t size)
{
    noteAllocation();
    return __libc_memalign (alignment, size);
}

void* aligned_alloc (std::size_t alignment, std::size_t size)
{
    noteAllocation();
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** out, std::size_t alignment, std::size_t size)
{
    noteAllocation();
    *out = __libc_memalign (alignment, size);
    // The error is the return value, as POSIX specifies for this function; *out is null in that
    // case.
    return *out != nullptr ? 0 : 12; // ENOMEM
}

void free (void* p) { freeBlock (p); }
}

void* operator new (std::size_t size)
{
    noteAllocation();
    // Calls glibc directly, since going through the malloc above would count the request twice. A
    // size of 0 becomes 1 because operator new must return a non-null pointer even then.
    if (void* p = __libc_malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

// Leaves the counting to the single-object form, so an array counts once.
void* operator new[] (std::size_t size) { return operator new (size); }

void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    noteAllocation();
    return __libc_malloc (size == 0 ? 1 : size);
}

void* operator new[] (std::size_t size, const std::nothrow_t& tag) noexcept { return operator new (size, tag); }

void* operator new (std::size_t size, std::align_val_t alignment)
{
    noteAllocation();
    if (void* p = __libc_memalign ((std::size_t) alignment, size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* operator new[] (std::size_t size, std::align_val_t alignment) { return operator new (size, alignment); }

// Every form can share one path, because glibc's free accepts blocks from both its malloc and its
// memalign and needs neither size nor alignment.
void operator delete (void* p) noexcept { freeBlock (p); }
void operator delete[] (void* p) noexcept { freeBlock (p); }
void operator delete (void* p, std::size_t) noexcept { freeBlock (p); }
void operator delete[] (void* p, std::size_t) noexcept { freeBlock (p); }
void operator delete (void* p, std::align_val_t) noexcept { freeBlock (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { freeBlock (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { freeBlock (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { freeBlock (p); }
#endif

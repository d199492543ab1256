#pragma once

#include <cstdint>

namespace tarnqv::test
{

/**
    Counts heap calls (global operator new and delete, the malloc family and free, which FFTW
    uses through posix_memalign) made by the calling thread while a scope is alive. Linking brimolusk_test_support replaces those
    functions for the whole executable; other threads are not counted.

    Thread: per thread (the counter is thread-local).
*/
class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter() noexcept;
    ~ScopedAllocationCounter() noexcept;

    ScopedAllocationCounter (const ScopedAllocationCounter&) = delete;
    ScopedAllocationCounter& operator= (const ScopedAllocationCounter&) = delete;

    /** Allocations (new, new[], malloc, calloc, realloc, aligned forms) since construction. */
    std::int64_t allocations() const noexcept;

    /** Frees of a block (free, delete and delete[] in every form; null pointers not counted). */
    std::int64_t frees() const noexcept;

    /** Allocations and frees. */
    std::int64_t heapCalls() const noexcept { return allocations() + frees(); }

    /** False in sanitizer builds, which keep their own allocator: tests then skip their counts. */
    static bool isActive() noexcept;

private:
    std::int64_t startCount;
    std::int64_t startFrees;
    bool wasCounting;
};

} // namespace tarnqv::test

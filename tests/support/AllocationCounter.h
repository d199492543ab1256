#pragma once

#include <cstdint>

namespace tarnqv::test
{

/**
    Counts heap allocations (global operator new and the malloc family, which FFTW uses) made by
    the calling thread while a scope is alive. Linking brimolusk_test_support replaces those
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

    /** False in sanitizer builds, which keep their own allocator: tests then skip their counts. */
    static bool isActive() noexcept;

private:
    std::int64_t startCount;
    bool wasCounting;
};

} // namespace tarnqv::test

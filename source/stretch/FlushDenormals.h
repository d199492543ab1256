#pragma once

#if defined(__SSE__) || defined(_M_X64)
 #include <xmmintrin.h>
#endif

namespace tarnqv::stretch
{

/**
    Sets flush-to-zero and denormals-are-zero for the calling thread while in scope, and restores
    the previous mode on exit. The render threads run without a denormal guard, and decaying
    grain tails would otherwise fall into slow denormal arithmetic.

    Thread: the thread that constructs it (the mode is per thread).
*/
class ScopedFlushDenormals
{
public:
    ScopedFlushDenormals() noexcept
    {
#if defined(__SSE__) || defined(_M_X64)
        previous = _mm_getcsr();
        _mm_setcsr (previous | ftzBit | dazBit);
#elif defined(__aarch64__)
        __asm__ __volatile__ ("mrs %0, fpcr" : "=r"(previous));
        const unsigned long long flushed = previous | (1ull << 24);
        __asm__ __volatile__ ("msr fpcr, %0" : : "r"(flushed));
#endif
    }

    ~ScopedFlushDenormals() noexcept
    {
#if defined(__SSE__) || defined(_M_X64)
        _mm_setcsr (previous);
#elif defined(__aarch64__)
        __asm__ __volatile__ ("msr fpcr, %0" : : "r"(previous));
#endif
    }

    ScopedFlushDenormals (const ScopedFlushDenormals&) = delete;
    ScopedFlushDenormals& operator= (const ScopedFlushDenormals&) = delete;

private:
#if defined(__SSE__) || defined(_M_X64)
    static constexpr unsigned int ftzBit = 0x8000, dazBit = 0x0040;
    unsigned int previous = 0;
#elif defined(__aarch64__)
    unsigned long long previous = 0;
#endif
};

} // namespace tarnqv::stretch

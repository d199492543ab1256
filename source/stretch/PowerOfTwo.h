#pragma once

namespace tarnqv::stretch
{

/** The smallest power of two that is at least n (1 for n below 2). */
constexpr int nextPowerOfTwo (int n) noexcept
{
    int p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

} // namespace tarnqv::stretch

// The bodies of ElementLoops, included once by each build of them (ElementLoops.cpp for the
// baseline, ElementLoopsAvx2.cpp with AVX2). Everything here has internal linkage and calls no
// inline function of a header (memcpy of four bytes is a compiler built-in), so the linker can
// never merge code of one build into the other.
// Plain loops over restrict pointers: the compiler vectorises them at the width of the build.

#include "stretch/ElementLoops.h"

#include <cstring>

namespace
{
using tarnqv::stretch::ElementLoops;

void multiply (float* __restrict out, const float* __restrict a, const float* __restrict b, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        out[i] = a[i] * b[i];
}

void accumulate (float* __restrict sum, const float* __restrict x, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        sum[i] += x[i];
}

void normalise (float* __restrict out, float* __restrict out2, float* __restrict sum,
                const float* __restrict weight, float floor, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        // Dividing by a safe divisor where the weight is too small, then selecting 0, keeps the
        // loop free of branches and gives the quotient exactly where it is used.
        const float w = weight[i];
        const bool covered = w > floor;
        const float y = covered ? sum[i] / (covered ? w : 1.0f) : 0.0f;
        out[i] = y;
        out2[i] = y;
        sum[i] = 0.0f;
    }
}

void storeFinite (float* __restrict out, float* __restrict out2, const float* __restrict in, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        // x - x is 0 exactly for finite x and NaN for infinities and NaNs.
        const float x = in[i];
        const float y = x - x == 0.0f ? x : 0.0f;
        out[i] = y;
        out2[i] = y;
    }
}

void addPower (float* __restrict power, const float* __restrict bins, int n) noexcept
{
    for (int k = 0; k < n; ++k)
        power[k] += bins[2 * k] * bins[2 * k] + bins[2 * k + 1] * bins[2 * k + 1];
}

std::uint32_t bitsOf (float x) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof (bits));
    return bits;
}

void bitPatternStats (const float* __restrict x, int n, std::uint32_t& largest, std::int64_t& sum) noexcept
{
    std::uint32_t m = 0;
    std::int64_t s = 0;
    for (int k = 0; k < n; ++k)
    {
        const std::uint32_t bits = bitsOf (x[k]);
        m = bits > m ? bits : m;
        s += bits;
    }
    largest = m;
    sum = s;
}

int firstSmallest (const float* __restrict x, int from, int to) noexcept
{
    // The smallest bit pattern in a pass that vectorises, then the first place it occurs.
    std::uint32_t m = bitsOf (x[from]);
    for (int k = from + 1; k < to; ++k)
    {
        const std::uint32_t bits = bitsOf (x[k]);
        m = bits < m ? bits : m;
    }
    int k = from;
    while (bitsOf (x[k]) != m)
        ++k;
    return k;
}

void rotate (float* __restrict bins, int n, float c, float s) noexcept
{
    for (int k = 0; k < n; ++k)
    {
        const float re = bins[2 * k], im = bins[2 * k + 1];
        bins[2 * k] = re * c - im * s;
        bins[2 * k + 1] = re * s + im * c;
    }
}

void flagPeaks (std::uint8_t* __restrict flag, const float* __restrict p, int from, int to, float floor) noexcept
{
    for (int k = from; k < to; ++k)
        flag[k] = (std::uint8_t) ((p[k] > p[k - 1]) & (p[k] >= p[k + 1]) & (p[k] > p[k - 2])
                                  & (p[k] >= p[k + 2]) & (p[k] > floor));
}

void hannBins (float* __restrict out, const float* __restrict in, int from, int to) noexcept
{
    for (int j = from; j < to; ++j)
        out[j] = 0.5f * in[j] + 0.25f * (in[j - 2] + in[j + 2]);
}

void hannDerivativeBins (float* __restrict out, const float* __restrict in, int last, float scale) noexcept
{
    for (int k = 1; k < last; ++k)
    {
        const int i = 2 * k;
        out[i] = scale * (in[i - 1] - in[i + 3]);
        out[i + 1] = -scale * (in[i - 2] - in[i + 2]);
    }
}

constexpr ElementLoops loops { multiply, accumulate, normalise, storeFinite, addPower,
                               bitPatternStats, firstSmallest, rotate, flagPeaks, hannBins, hannDerivativeBins };
} // namespace

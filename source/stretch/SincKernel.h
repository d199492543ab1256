#pragma once

#include <array>

namespace tarnqv::stretch
{

/**
    Fractional-position interpolation with a 16-tap Kaiser-windowed sinc, tabulated over the
    fraction and blended linearly between table rows. Exact at whole positions: the weights are
    then a unit impulse.

    Thread: any; the table is built once per process, thread-safely, and only read after.
*/
struct SincKernel
{
    /** Samples before and after the read position's whole part that a read touches. */
    static constexpr int tapsBefore = 7, tapsAfter = 8, numTaps = tapsBefore + tapsAfter + 1;

    using Weights = std::array<float, numTaps>;

    /** Weights of the samples at offsets -tapsBefore .. tapsAfter from the whole part, for a
        fraction in [0, 1). */
    static void weightsFor (double fraction, Weights& weights) noexcept;

    /** The weighted sum of numTaps samples from x, in four interleaved partial sums (a fixed
        order, so it vectorises and stays bit-reproducible). */
    static float apply (const float* x, const Weights& w) noexcept
    {
        float s0 = 0.0f, s1 = 0.0f, s2 = 0.0f, s3 = 0.0f;
        for (int t = 0; t < numTaps; t += 4)
        {
            s0 += x[t] * w[(unsigned) t];
            s1 += x[t + 1] * w[(unsigned) t + 1];
            s2 += x[t + 2] * w[(unsigned) t + 2];
            s3 += x[t + 3] * w[(unsigned) t + 3];
        }
        return (s0 + s2) + (s1 + s3);
    }

    /** Builds the table now rather than on first use. */
    static void prepare();
};

} // namespace tarnqv::stretch

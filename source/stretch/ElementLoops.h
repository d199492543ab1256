#pragma once

#include <cstdint>

namespace tarnqv::stretch
{

/**
    The stretchers' element-wise loops, built twice: for the baseline instruction set and, on
    x86-64, with AVX2 (without FMA or any contraction of a multiply and an add). The build is
    chosen once per process by what the CPU supports. Every output element comes from the same
    operations in the same order in both builds, so their results are bit-identical; the
    environment variable BRIMOLUSK_STRETCH_BASELINE=1, read at the first use, or
    useBaselineOnly (true) forces the baseline build, so that the two can be compared.

    Arrays passed to one call never overlap. Bins are interleaved complex floats (re, im).

    Thread: any; the loops touch only the arrays they are given, and the choice of build is an
    atomic pointer.
*/
struct ElementLoops
{
    /** out[i] = a[i] * b[i] */
    void (*multiply) (float* out, const float* a, const float* b, int n) noexcept;

    /** sum[i] += x[i] */
    void (*accumulate) (float* sum, const float* x, int n) noexcept;

    /** out[i] = out2[i] = sum[i] / weight[i] where weight[i] > floor, else 0; then sum[i] = 0. */
    void (*normalise) (float* out, float* out2, float* sum, const float* weight, float floor, int n) noexcept;

    /** out[i] = out2[i] = in[i] where it is finite, else 0. */
    void (*storeFinite) (float* out, float* out2, const float* in, int n) noexcept;

    /** power[k] += |bins[k]|^2 over n bins. */
    void (*addPower) (float* power, const float* bins, int n) noexcept;

    /** Of n > 0 non-negative floats read as unsigned integers (which orders them as the floats
        are ordered): the largest bit pattern, and their sum. A bit pattern is 2^23 (log2 x + 127)
        to within 0.09 x 2^23, so the mean of the sum gives the geometric mean to within 0.3 dB.
        Integer sums and extremes are exact in any order. */
    void (*bitPatternStats) (const float* x, int n, std::uint32_t& largest, std::int64_t& sum) noexcept;

    /** Of non-negative floats x[from .. to) (to > from): the first index of the smallest. */
    int (*firstSmallest) (const float* x, int from, int to) noexcept;

    /** bins[k] *= c + i s over n bins. */
    void (*rotate) (float* bins, int n, float c, float s) noexcept;

    /** flag[k] = 1 where power[k] is a local maximum over two bins either side (strictly above
        those below, at least those above) and above floor, else 0, for k in [from, to) (power
        must hold two bins either side of that range). */
    void (*flagPeaks) (std::uint8_t* flag, const float* power, int from, int to, float floor) noexcept;

    /** The spectrum under a periodic Hann window from the unwindowed one, for the floats
        [from, to) of interleaved bins (in must hold two floats either side):
        out[j] = 0.5 in[j] + 0.25 (in[j - 2] + in[j + 2]). */
    void (*hannBins) (float* out, const float* in, int from, int to) noexcept;

    /** The spectrum under the Hann window's central-difference derivative from the unwindowed
        one, for bins [1, last): scale x (bin below - bin above) / i. */
    void (*hannDerivativeBins) (float* out, const float* in, int last, float scale) noexcept;

    /** The build in use. */
    static const ElementLoops& get() noexcept;

    /** Forces the baseline build (true) or returns to the best the CPU supports (false). */
    static void useBaselineOnly (bool baselineOnly) noexcept;

    /** True while the AVX2 build is in use. */
    static bool usesAvx2() noexcept;
};

} // namespace tarnqv::stretch

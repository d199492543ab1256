#pragma once

#if defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>
 #define BRIMOLUSK_SINC_SSE2 1
#endif

namespace tarnqv::stretch
{

/**
    Fractional-position interpolation with a 16-tap Kaiser-windowed sinc, tabulated over the
    fraction and blended linearly between table rows. Exact at whole positions: the weights are
    then a unit impulse.

    A read is four lanes of four taps: lane j sums taps j, j + 4, j + 8 and j + 12, and the
    lanes are added as (0 + 2) + (1 + 3). SSE2 does that directly; elsewhere the same sums run
    in scalar code, in the same order, so every build gives the same results.

    Thread: any; the table is built once per process, thread-safely, and only read after.
*/
struct SincKernel
{
    /** Samples before and after the read position's whole part that a read touches. */
    static constexpr int tapsBefore = 7, tapsAfter = 8, numTaps = tapsBefore + tapsAfter + 1;
    /** Table rows per unit of fraction. */
    static constexpr int numPhases = 1024;

    /** Weights of the samples at offsets -tapsBefore .. tapsAfter from the whole part. */
    struct alignas (16) Weights
    {
        float taps[numTaps];
    };

    /** The table: numPhases + 1 rows, for fractions 0, 1 / numPhases, ..., 1 (one row past the
        last so that a read can blend between neighbouring rows). Builds it on first use. */
    static const Weights* table();

    /** Builds the table now rather than on first use. */
    static void prepare() { table(); }

    /** Weights for a fraction in [0, 1), from the table. */
    static void weightsFor (const Weights* rows, double fraction, Weights& weights) noexcept
    {
        const double phase = fraction * numPhases;
        int row = (int) phase;
        row = row < 0 ? 0 : (row > numPhases - 1 ? numPhases - 1 : row);
        const auto blend = (float) (phase - row);
        const float* a = rows[row].taps;
        const float* b = rows[row + 1].taps;
#if BRIMOLUSK_SINC_SSE2
        const __m128 t = _mm_set1_ps (blend);
        for (int q = 0; q < numTaps; q += 4)
        {
            const __m128 lo = _mm_load_ps (a + q);
            _mm_store_ps (weights.taps + q, _mm_add_ps (lo, _mm_mul_ps (t, _mm_sub_ps (_mm_load_ps (b + q), lo))));
        }
#else
        for (int q = 0; q < numTaps; ++q)
            weights.taps[q] = a[q] + blend * (b[q] - a[q]);
#endif
    }

    /** The weighted sum of numTaps samples from x. */
    static float apply (const float* x, const Weights& w) noexcept
    {
#if BRIMOLUSK_SINC_SSE2
        __m128 sum = _mm_setzero_ps(); // as in the scalar sums, so that a sum of -0 products is +0
        for (int q = 0; q < numTaps; q += 4)
            sum = _mm_add_ps (sum, _mm_mul_ps (_mm_loadu_ps (x + q), _mm_load_ps (w.taps + q)));
        const __m128 pairs = _mm_add_ps (sum, _mm_movehl_ps (sum, sum)); // (0 + 2), (1 + 3)
        return _mm_cvtss_f32 (_mm_add_ss (pairs, _mm_shuffle_ps (pairs, pairs, 1)));
#else
        float s0 = 0.0f, s1 = 0.0f, s2 = 0.0f, s3 = 0.0f;
        for (int t = 0; t < numTaps; t += 4)
        {
            s0 += x[t] * w.taps[t];
            s1 += x[t + 1] * w.taps[t + 1];
            s2 += x[t + 2] * w.taps[t + 2];
            s3 += x[t + 3] * w.taps[t + 3];
        }
        return (s0 + s2) + (s1 + s3);
#endif
    }
};

} // namespace tarnqv::stretch

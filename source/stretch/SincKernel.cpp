/*
 * Builds the interpolation weights once, one row per fractional step, by multiplying a sinc with a
 * Kaiser window. Callers share the resulting read-only rows.
 */
#include "stretch/SincKernel.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tarnqv::stretch
{

namespace
{
struct Table
{
    std::vector<SincKernel::Weights> rows;

    Table() : rows (SincKernel::numPhases + 1)
    {
        constexpr double pi = 3.14159265358979323846, beta = 7.5;
        const auto besselI0 = [] (double x)
        {
            // Power series of the Bessel function I0: each term is the last one times (x / 2k)
            // squared.
            double sum = 1.0, term = 1.0;
            for (int k = 1; k < 40; ++k)
            {
                term *= (x / (2.0 * k)) * (x / (2.0 * k));
                sum += term;
            }
            return sum;
        };
        // This is 8.5 while |x| reaches at most 8, so the window's square root stays real.
        const double halfWidth = SincKernel::tapsAfter + 0.5;
        for (int r = 0; r <= SincKernel::numPhases; ++r)
            for (int t = 0; t < SincKernel::numTaps; ++t)
            {
                // Row 512 puts taps 7 and 8 at -0.5 and +0.5; in the last row tap 8 lands on 0 and
                // gets weight 1.
                const double x = (double) (t - SincKernel::tapsBefore) - (double) r / SincKernel::numPhases;
                double weight = 0.0;
                if (std::abs (x) < 1e-12)
                    weight = 1.0;
                else if (std::abs (x - std::round (x)) > 1e-12) // whole offsets sit on the sinc's zeros
                {
                    const double edge = x / halfWidth;
                    weight = std::sin (pi * x) / (pi * x)
                             * besselI0 (beta * std::sqrt (std::max (0.0, 1.0 - edge * edge))) / besselI0 (beta);
                }
                rows[(size_t) r].taps[t] = (float) weight;
            }
    }
};
} // namespace

const SincKernel::Weights* SincKernel::table()
{
    static const Table t;
    return t.rows.data();
}

} // namespace tarnqv::stretch

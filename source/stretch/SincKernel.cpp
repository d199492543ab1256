#include "stretch/SincKernel.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tarnqv::stretch
{

namespace
{
constexpr int numPhases = 1024;

/** Kernel rows for fractions 0, 1/numPhases, ..., 1 (one row past the last so that a read can
    blend between neighbouring rows). */
struct Table
{
    std::vector<SincKernel::Weights> rows;

    Table() : rows (numPhases + 1)
    {
        constexpr double pi = 3.14159265358979323846, beta = 7.5;
        const auto besselI0 = [] (double x)
        {
            double sum = 1.0, term = 1.0;
            for (int k = 1; k < 40; ++k)
            {
                term *= (x / (2.0 * k)) * (x / (2.0 * k));
                sum += term;
            }
            return sum;
        };
        const double halfWidth = SincKernel::tapsAfter + 0.5;
        for (int r = 0; r <= numPhases; ++r)
            for (int t = 0; t < SincKernel::numTaps; ++t)
            {
                const double x = (double) (t - SincKernel::tapsBefore) - (double) r / numPhases;
                double weight = 0.0;
                if (std::abs (x) < 1e-12)
                    weight = 1.0;
                else if (std::abs (x - std::round (x)) > 1e-12) // whole offsets sit on the sinc's zeros
                {
                    const double edge = x / halfWidth;
                    weight = std::sin (pi * x) / (pi * x)
                             * besselI0 (beta * std::sqrt (std::max (0.0, 1.0 - edge * edge))) / besselI0 (beta);
                }
                rows[(size_t) r][(size_t) t] = (float) weight;
            }
    }
};

const Table& table()
{
    static const Table t;
    return t;
}
} // namespace

void SincKernel::prepare() { table(); }

void SincKernel::weightsFor (double fraction, Weights& weights) noexcept
{
    const auto& rows = table().rows;
    const double phase = fraction * numPhases;
    const int row = std::clamp ((int) phase, 0, numPhases - 1);
    const auto blend = (float) (phase - row);
    const auto& a = rows[(size_t) row];
    const auto& b = rows[(size_t) row + 1];
    for (int t = 0; t < numTaps; ++t)
        weights[(size_t) t] = a[(size_t) t] + blend * (b[(size_t) t] - a[(size_t) t]);
}

} // namespace tarnqv::stretch

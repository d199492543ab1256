#include "stretch/InputHistory.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace tarnqv::stretch
{

namespace
{
constexpr int numTaps = InputHistory::tapsBefore + InputHistory::tapsAfter + 1;
constexpr int numPhases = 1024;

/** Kernel rows for fractional offsets 0, 1/numPhases, ..., 1 (one row past the last so that
    reads can interpolate between neighbouring rows). Row r holds the weights of the samples at
    offsets -tapsBefore .. tapsAfter around the read position's whole part. */
struct SincTable
{
    std::vector<std::array<float, numTaps>> rows;

    SincTable() : rows (numPhases + 1)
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
        const double halfWidth = InputHistory::tapsAfter + 0.5;
        for (int r = 0; r <= numPhases; ++r)
        {
            const double frac = (double) r / numPhases;
            for (int t = 0; t < numTaps; ++t)
            {
                const double x = (double) (t - InputHistory::tapsBefore) - frac;
                double weight = 0.0;
                if (std::abs (x) < 1e-12)
                    weight = 1.0;
                else if (std::abs (x - std::round (x)) < 1e-12)
                    weight = 0.0; // a whole-sample offset: exactly on a zero of the sinc
                else
                {
                    const double edge = x / halfWidth;
                    const double window = besselI0 (beta * std::sqrt (std::max (0.0, 1.0 - edge * edge)))
                                          / besselI0 (beta);
                    weight = std::sin (pi * x) / (pi * x) * window;
                }
                rows[(size_t) r][(size_t) t] = (float) weight;
            }
        }
    }
};

const SincTable& sincTable()
{
    static const SincTable table; // built once, thread-safely, then read only
    return table;
}

int nextPowerOfTwo (int n)
{
    int p = 1;
    while (p < n)
        p <<= 1;
    return p;
}
} // namespace

InputHistory::InputHistory (int numChannels, int minimumCapacity)
    : size (nextPowerOfTwo (std::max (minimumCapacity, 64))), mask (size - 1),
      rings ((size_t) std::max (numChannels, 1), std::vector<float> ((size_t) size * 2, 0.0f))
{
    sincTable();
}

void InputHistory::reset() noexcept
{
    for (auto& ring : rings)
        std::fill (ring.begin(), ring.end(), 0.0f);
    written = 0;
}

void InputHistory::push (const float* const* channels, int numFrames) noexcept
{
    for (size_t ch = 0; ch < rings.size(); ++ch)
    {
        float* ring = rings[ch].data();
        const float* in = channels[ch];
        for (int i = 0; i < numFrames; ++i)
        {
            const float x = std::isfinite (in[i]) ? in[i] : 0.0f;
            const auto at = (size_t) ((written + i) & mask);
            ring[at] = x;
            ring[at + (size_t) size] = x;
        }
    }
    written += numFrames;
}

const float* InputHistory::span (int ch, std::int64_t first) const noexcept
{
    return rings[(size_t) ch].data() + (first & mask);
}

void InputHistory::read (int ch, double start, double step, int n, float* out) const noexcept
{
    const double startFloor = std::floor (start);
    const auto first = (std::int64_t) startFloor;

    if (step == 1.0 && startFloor == start)
    {
        std::memcpy (out, span (ch, first), sizeof (float) * (size_t) n);
        return;
    }

    const auto& rows = sincTable().rows;

    if (step == 1.0)
    {
        // One fractional offset for the whole run: a plain FIR with one kernel.
        const double phase = (start - startFloor) * numPhases;
        const int row = std::min ((int) phase, numPhases - 1);
        const auto blend = (float) (phase - row);
        std::array<float, numTaps> kernel {};
        for (int t = 0; t < numTaps; ++t)
            kernel[(size_t) t] = rows[(size_t) row][(size_t) t]
                                 + blend * (rows[(size_t) row + 1][(size_t) t] - rows[(size_t) row][(size_t) t]);
        const float* x = span (ch, first - tapsBefore);
        for (int i = 0; i < n; ++i)
        {
            float sum = 0.0f;
            for (int t = 0; t < numTaps; ++t)
                sum += x[i + t] * kernel[(size_t) t];
            out[i] = sum;
        }
        return;
    }

    // Positions relative to the run's first whole sample keep the arithmetic small and exact.
    const float* base = span (ch, first - tapsBefore);
    const double offset = start - startFloor;
    for (int i = 0; i < n; ++i)
    {
        const double pos = offset + step * i;
        const double whole = std::floor (pos);
        const double phase = (pos - whole) * numPhases;
        const int row = std::min ((int) phase, numPhases - 1);
        const auto blend = (float) (phase - row);
        const float* a = rows[(size_t) row].data();
        const float* b = rows[(size_t) row + 1].data();
        const float* x = base + (std::ptrdiff_t) whole;
        float sum = 0.0f;
        for (int t = 0; t < numTaps; ++t)
            sum += x[t] * (a[t] + blend * (b[t] - a[t]));
        out[i] = sum;
    }
}

} // namespace tarnqv::stretch

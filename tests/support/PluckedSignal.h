#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace tarnqv::test
{

/** Start positions of the notes of makePluckedNotes. */
inline std::vector<int> pluckedNoteStarts (double sampleRate, int numSamples, double noteSpacingMs,
                                           double firstNoteMs = 50.0)
{
    std::vector<int> starts;
    const auto spacing = std::max (1, (int) (noteSpacingMs * sampleRate / 1000.0));
    for (auto start = (int) (firstNoteMs * sampleRate / 1000.0); start < numSamples; start += spacing)
        starts.push_back (start);
    return starts;
}

/**
    Plucked-string material: one note every noteSpacingMs (the first at firstNoteMs), each a
    decaying harmonic tone (upper partials fading faster, as on a plucked string) over a short
    noise attack, damped when the next note starts (a single-string line) and after 1.5 s at the
    latest. The pitches (250 to 750 Hz) are whole multiples of 125 Hz at the rate's nearest
    period count (an 8 ms cycle), so the level measured over 8 ms does not ripple with the
    waveform and only the attacks read as onsets. A faint hiss (about -65 dBFS RMS) runs under
    everything, as on a direct-injected guitar. Deterministic for a given seed. Thread: any.
*/
inline std::vector<float> makePluckedNotes (double sampleRate, int numSamples, double noteSpacingMs,
                                            std::uint32_t seed, double firstNoteMs = 50.0)
{
    static constexpr int pitchMultiples[] = { 2, 3, 4, 5, 6, 4, 3, 5 };
    const double cycleHz = sampleRate / (double) std::max (std::lround (0.008 * sampleRate), 64L);
    constexpr int partials = 12;
    std::vector<float> out ((std::size_t) std::max (numSamples, 0), 0.0f);
    std::mt19937 rng (seed);
    std::uniform_real_distribution<double> uniform (0.0, 1.0);

    const auto spacing = std::max (1, (int) (noteSpacingMs * sampleRate / 1000.0));
    const auto ring = std::min ((int) (1.5 * sampleRate), spacing);
    const auto attack = (int) (0.004 * sampleRate), damping = (int) (0.003 * sampleRate);
    for (auto& v : out)
        v = (float) (0.001 * (2.0 * uniform (rng) - 1.0));

    int note = 0;
    for (const int start : pluckedNoteStarts (sampleRate, numSamples, noteSpacingMs, firstNoteMs))
    {
        const double hz = cycleHz * pitchMultiples[(std::size_t) (note++ * 3 + (int) (seed % 8)) % 8];
        const double gain = 0.25 + 0.15 * uniform (rng);
        double phase[partials], step[partials], amplitude[partials], decay[partials];
        for (int k = 0; k < partials; ++k)
        {
            phase[k] = 2.0 * M_PI * uniform (rng);
            step[k] = 2.0 * M_PI * hz * (k + 1) / sampleRate;
            amplitude[k] = gain / (k + 1);
            decay[k] = std::exp (-(2.0 + 1.5 * k) / sampleRate);
        }

        const int end = std::min (numSamples, start + ring);
        for (int i = start; i < end; ++i)
        {
            double v = 0.0;
            for (int k = 0; k < partials; ++k)
            {
                v += amplitude[k] * std::sin (phase[k]);
                phase[k] += step[k];
                amplitude[k] *= decay[k];
            }
            if (i - start < attack)
                v += gain * 0.5 * (1.0 - (double) (i - start) / attack) * (2.0 * uniform (rng) - 1.0);
            if (start + ring - i < damping)
                v *= (double) (start + ring - i) / damping;
            out[(std::size_t) i] += (float) v;
        }
    }
    return out;
}

} // namespace tarnqv::test

/*
 * Builds mono test signals as float vectors from a length, a rate and, for the random ones, a
 * seed. Levels in dB become peak amplitudes through one helper, and the richer signals are layered
 * on the simpler ones: bursts are white noise under envelopes, and the noise-and-chirp mix sums
 * two generators before clipping. No state outlives a call, so a signal depends on its arguments
 * alone.
 */
#include "Signals.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace tarnqv::stretch::measure
{

namespace
{
constexpr double twoPi = 6.283185307179586476925;
// Amplitude rather than power, hence the 20: -6 dB gives about 0.501.
double gainOf (double db) { return std::pow (10.0, db / 20.0); }
} // namespace

std::vector<float> whiteNoise (int numSamples, float amplitude, std::uint32_t seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> uniform (-amplitude, amplitude);
    std::vector<float> x ((size_t) numSamples);
    for (auto& s : x)
        s = uniform (random);
    return x;
}

std::vector<float> sine (int numSamples, double frequency, double sampleRate, double levelDb)
{
    std::vector<float> x ((size_t) numSamples);
    const double g = gainOf (levelDb), w = twoPi * frequency / sampleRate;
    for (int i = 0; i < numSamples; ++i)
        x[(size_t) i] = (float) (g * std::sin (w * i));
    return x;
}

std::vector<float> chirp (int numSamples, double f0, double f1, double sampleRate, double levelDb)
{
    std::vector<float> x ((size_t) numSamples);
    const double g = gainOf (levelDb), duration = numSamples / sampleRate;
    // The frequency at time t is f0 e^(kt), and the sine below uses its integral as the phase, so
    // the sweep stays continuous. From 100 Hz to 10 kHz over 2 s, k is about 2.3 and the sweep
    // passes 1 kHz at 1 s. f0 and f1 must be positive and differ, because the phase divides by k.
    const double k = std::log (f1 / f0) / duration;
    for (int i = 0; i < numSamples; ++i)
    {
        const double t = i / sampleRate;
        x[(size_t) i] = (float) (g * std::sin (twoPi * f0 * (std::exp (k * t) - 1.0) / k));
    }
    return x;
}

std::vector<float> noiseAndChirp (int numSamples, double sampleRate, std::uint32_t seed)
{
    auto x = whiteNoise (numSamples, (float) gainOf (-6.0), seed);
    mixInto (x, chirp (numSamples, 100.0, 10000.0, sampleRate, -6.0));
    // Two peaks of 0.501 can add up to 1.002, so clipping touches just the rarest extremes.
    for (auto& s : x)
        s = std::clamp (s, -1.0f, 1.0f);
    return x;
}

std::vector<float> noiseBursts (int numSamples, double sampleRate, int first, int period,
                                std::uint32_t seed)
{
    std::vector<int> onsets;
    // Needs a positive period, or the loop would not advance.
    for (int onset = first; onset < numSamples; onset += period)
        onsets.push_back (onset);
    return noiseBursts (numSamples, sampleRate, onsets, seed);
}

std::vector<float> noiseBursts (int numSamples, double sampleRate, const std::vector<int>& onsets,
                                std::uint32_t seed)
{
    // Noise is drawn for the whole length, so moving an onset changes the envelope but not the
    // noise underneath.
    const auto noise = whiteNoise (numSamples, 1.0f, seed);
    std::vector<float> x ((size_t) numSamples, 0.0f);
    const double attack = 0.002 * sampleRate, decay = 0.05 * sampleRate;
    for (size_t b = 0; b < onsets.size(); ++b)
    {
        const int end = b + 1 < onsets.size() ? onsets[b + 1] : numSamples;
        for (int i = std::max (onsets[b], 0); i < std::min (numSamples, end); ++i)
        {
            // Counted from the onset itself, so a burst with a negative onset enters partway
            // through its envelope. At 48 kHz the envelope reaches 1 at t = 96 and falls to about
            // 0.37 at t = 2496.
            const double t = i - onsets[b];
            const double envelope = t < attack ? t / attack : std::exp (-(t - attack) / decay);
            x[(size_t) i] = (float) (0.5 * envelope) * noise[(size_t) i];
        }
    }
    return x;
}

std::vector<float> pluckedStrings (int numSamples, double sampleRate, std::uint32_t seed)
{
    static constexpr double notes[] = { 82.41, 110.0, 146.83, 196.0, 246.94, 329.63, 220.0, 164.81 };
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
    std::vector<float> x ((size_t) numSamples, 0.0f);
    const int spacing = (int) (0.25 * sampleRate);
    for (int onset = 0, note = 0; onset < numSamples; onset += spacing, ++note)
    {
        // Whole samples, so the pitch is approximate: 110 Hz at 48 kHz gives a line of 436
        // samples.
        const auto period = (size_t) std::lround (sampleRate / notes[note % 8]);
        std::vector<float> line (period);
        for (auto& s : line)
            s = uniform (random);
        // Each note lasts two spacings and so overlaps the next one, which is why samples are
        // added rather than assigned.
        const int length = std::min (numSamples - onset, 2 * spacing);
        for (int i = 0; i < length; ++i)
        {
            const size_t at = (size_t) i % period, next = (at + 1) % period;
            const float y = line[at];
            // Averaging neighbours damps the high harmonics first; 0.498 instead of 0.5 makes the
            // whole string lose a further 0.4 % per pass.
            line[at] = 0.498f * (line[at] + line[next]);
            x[(size_t) (onset + i)] += 0.2f * y;
        }
    }
    return x;
}

void mixInto (std::vector<float>& y, const std::vector<float>& x)
{
    for (size_t i = 0; i < std::min (y.size(), x.size()); ++i)
        y[i] += x[i];
}

} // namespace tarnqv::stretch::measure

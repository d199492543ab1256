#pragma once

#include <cstdint>
#include <vector>

namespace tarnqv::stretch::measure
{

/** Test signals, all from fixed seeds so every run sees the same samples. */

/** Uniform white noise in [-amplitude, amplitude]. */
std::vector<float> whiteNoise (int numSamples, float amplitude, std::uint32_t seed);

/** Sine at a level in dBFS (peak), starting at phase 0. */
std::vector<float> sine (int numSamples, double frequency, double sampleRate, double levelDb);

/** Exponential chirp from f0 to f1 over the signal's length, peak level in dBFS. */
std::vector<float> chirp (int numSamples, double f0, double f1, double sampleRate, double levelDb);

/** White noise plus a 100 Hz to 10 kHz chirp, each at -6 dBFS peak, clipped to [-1, 1]. */
std::vector<float> noiseAndChirp (int numSamples, double sampleRate, std::uint32_t seed);

/** Noise bursts every `period` samples from `first` on: a linear 2 ms attack, then an
    exponential decay with a 50 ms time constant. */
std::vector<float> noiseBursts (int numSamples, double sampleRate, int first, int period,
                                std::uint32_t seed);

/** The same bursts starting at the given ascending sample positions, each lasting until the next. */
std::vector<float> noiseBursts (int numSamples, double sampleRate, const std::vector<int>& onsets,
                                std::uint32_t seed);

/** Plucked strings (Karplus-Strong, a note every 250 ms from a fixed set of pitches) at about
    -10 dBFS. */
std::vector<float> pluckedStrings (int numSamples, double sampleRate, std::uint32_t seed);

/** Adds x to y sample by sample. */
void mixInto (std::vector<float>& y, const std::vector<float>& x);

} // namespace tarnqv::stretch::measure

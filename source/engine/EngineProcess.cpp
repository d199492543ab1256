#include "engine/Engine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Block processing: the dry delay, the chunked stretch into the double's ring, the read-out, the
// intensity cross-fade and the width stage. Runs on the render thread.

namespace tarnqv::doubler
{

namespace
{
constexpr double glideRates[2] = { 0.32, 0.28 }; // ms of delay change per ms of audio
constexpr double electricDetuneCents = 7.0;

double finiteOr (double value, double previous) noexcept
{
    return std::isfinite (value) ? value : previous;
}

// An infinite or NaN input sample (a blow-up upstream) would poison the detector's sums, the
// stretcher and the dry path for good; the engine reads it as silence instead.
void zeroNonFiniteSamples (juce::AudioBuffer<float>& buffer, int numSamples, int numSourceChannels) noexcept
{
    for (int ch = 0; ch < numSourceChannels; ++ch)
    {
        const float* read = buffer.getReadPointer (ch);
        for (int i = 0; i < numSamples; ++i)
            if (! std::isfinite (read[i]))
                buffer.getWritePointer (ch)[i] = 0.0f;
    }
}
} // namespace

void Engine::process (juce::AudioBuffer<float>& buffer, double newIntensity, double newTiming,
                      double newWidth, bool wetOnly)
{
    intensity = std::clamp (finiteOr (newIntensity, intensity), 0.0, 2.0);
    timing = std::clamp (finiteOr (newTiming, timing), -1.0, 1.0);
    width = std::clamp (finiteOr (newWidth, width), 0.0, 1.0);
    updateTargetDelay();

    const int n = buffer.getNumSamples();
    const int c = std::min (buffer.getNumChannels(), numChannels);
    if (c <= 0 || n <= 0)
        return;

    zeroNonFiniteSamples (buffer, n, c);
    captureDryDelay (buffer, n, c);

    for (int t = 0; t < n; t += chunkSize)
        processChunk (buffer, t, std::min (chunkSize, n - t), c);

    readFromRing (buffer, n);
    if (wetOnly)
        return;

    mixDry (buffer, dryPointers.data(), n, numChannels, engineMode, intensity, width);
}

void Engine::mixDry (juce::AudioBuffer<float>& buffer, const float* const* dry, int numSamples,
                     int numChannels, int engineMode, double intensity, double width) noexcept
{
    if (engineMode == EngineMode::electricDi)
        crossFadeWithDry (buffer, dry, numSamples, numChannels, intensity);
    if (buffer.getNumChannels() >= 2 && numChannels >= 2)
        applyWidth (buffer, dry, numSamples, width);
}

void Engine::captureDryDelay (const juce::AudioBuffer<float>& buffer, int numSamples, int numSourceChannels)
{
    if (dryBlock[0].size() < (std::size_t) numSamples)
    {
        for (std::size_t ch = 0; ch < dryBlock.size(); ++ch)
        {
            dryBlock[ch].resize ((std::size_t) numSamples, 0.0f);
            dryPointers[ch] = dryBlock[ch].data();
        }
    }

    // Every line moves through the same positions, so each can be run on its own.
    for (int ch = 0; ch < numChannels; ++ch)
    {
        const float* source = buffer.getReadPointer (std::min (ch, numSourceChannels - 1));
        float* line = dryDelayLines[(std::size_t) ch].data();
        float* delayed = dryBlock[(std::size_t) ch].data();
        int index = dryIndex;
        for (int i = 0; i < numSamples; ++i)
        {
            delayed[i] = line[index];
            line[index] = source[i];
            if (++index == latencySamples)
                index = 0;
        }
    }
    dryIndex = (int) ((dryIndex + (std::int64_t) numSamples) % latencySamples);
}

void Engine::processChunk (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                           int numSourceChannels)
{
    // An onset found here already moves this chunk's glide.
    analyse (buffer, startSample, numSamples, numSourceChannels);

    const double chunkMs = numSamples * 1000.0 / sampleRate;
    if (variationActive)
        stepPitchDrift (chunkMs);

    const double step = chunkMs * glideRates[engineMode == EngineMode::electricDi ? 1 : 0];
    double next = targetDelayMs > currentDelayMs ? std::min (currentDelayMs + step, targetDelayMs)
                                                 : std::max (currentDelayMs - step, targetDelayMs);
    // The target may lie below 0, but the double cannot lead its own input: at a negative delay
    // the ring would run dry and the double stay late by the dip for good.
    next = std::max (next, 0.0);

    const double outCount = std::max ((next - currentDelayMs) * sampleRate / 1000.0 + numSamples,
                                      minimumOutputFrames);

    for (int ch = 0; ch < numChannels; ++ch)
    {
        inputPointers[(std::size_t) ch] = buffer.getReadPointer (std::min (ch, numSourceChannels - 1), startSample);
        outputPointers[(std::size_t) ch] = stretchOutput[(std::size_t) ch].data();
    }

    writeToRing (stretchChunk (numSamples, outCount));
    currentDelayMs = next;
}

void Engine::stepPitchDrift (double chunkMs)
{
    // First-order autoregressive step whose stationary spread is driftSigmaCents.
    const double p = std::exp (-std::max (chunkMs, 0.1) / std::max (driftTimeConstantMs, 120.0));
    double x = drawNormal (driftRng) * std::sqrt (std::max (1.0 - p * p, 0.0)) * driftSigmaCents
               + p * driftStateCents;
    x = std::min (x, 2.75 * driftSigmaCents);
    x = std::max (x, -2.75 * driftSigmaCents);
    driftStateCents = x;
    pitchCents = x + pitchOffsetCents;
}

int Engine::stretchChunk (int numSamples, double outCount)
{
    if (signalsmithStretch != nullptr)
    {
        if (variationActive)
            applySpectralTransposition();
        const int frames = takeWholeFrames (outCount, outputCarry);
        signalsmithStretch->process (inputPointers.data(), numSamples, outputPointers.data(), frames);
        return frames;
    }

    const double cents = (engineMode == EngineMode::electricDi ? electricDetuneCents * std::max (1.0, intensity) : 0.0)
                         + (variationActive ? pitchCents : 0.0);
    const int produced = bungeeStream->process (inputPointers.data(), outputPointers.data(), numSamples,
                                                outCount, std::pow (2.0, cents / 1200.0));
    jassert (produced <= stretchOutputSize);
    return produced;
}

int Engine::takeWholeFrames (double requested, double& carry) noexcept
{
    const double wanted = requested + carry;
    const auto frames = std::max ((int) std::lround (wanted), (int) minimumOutputFrames);
    carry = wanted - frames;
    return frames;
}

void Engine::writeToRing (int produced) noexcept
{
    if (produced <= 0)
        return;

    // A full ring keeps the frames not yet read and drops the excess.
    const auto frames = std::min<std::int64_t> (produced, ringSize - wetFill);
    const auto first = std::min<std::int64_t> (frames, ringSize - wetWriteIndex);
    for (int ch = 0; ch < numChannels; ++ch)
    {
        const float* source = stretchOutput[(std::size_t) ch].data();
        float* ring = wetRing[(std::size_t) ch].data();
        std::memcpy (ring + wetWriteIndex, source, (std::size_t) first * sizeof (float));
        std::memcpy (ring, source + first, (std::size_t) (frames - first) * sizeof (float));
    }
    wetWriteIndex = (wetWriteIndex + frames) & ringMask;
    wetFill += frames;
}

void Engine::readFromRing (juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    // Frames the ring does not hold come out as silence, and the read index waits for them.
    const auto available = std::min<std::int64_t> (numSamples, wetFill);
    const auto first = std::min<std::int64_t> (available, ringSize - wetReadIndex);
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        const float* ring = wetRing[(std::size_t) std::min (ch, numChannels - 1)].data();
        float* out = buffer.getWritePointer (ch);
        std::memcpy (out, ring + wetReadIndex, (std::size_t) first * sizeof (float));
        std::memcpy (out + first, ring, (std::size_t) (available - first) * sizeof (float));
        std::fill (out + available, out + numSamples, 0.0f);
    }
    wetReadIndex = (wetReadIndex + available) & ringMask;
    wetFill -= available;
}

void Engine::crossFadeWithDry (juce::AudioBuffer<float>& buffer, const float* const* dryChannels,
                               int numSamples, int numChannels, double intensity) noexcept
{
    const auto g = (float) std::min (std::max (intensity, 0.0), 1.0);
    if (g >= 0.999999f)
        return;

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        const float* dry = dryChannels[std::min (ch, numChannels - 1)];
        float* out = buffer.getWritePointer (ch);
        for (int i = 0; i < numSamples; ++i)
            out[i] = dry[i] * (1.0f - g) + out[i] * g;
    }
}

void Engine::applyWidth (juce::AudioBuffer<float>& buffer, const float* const* dry, int numSamples,
                         double width) noexcept
{
    // Width 1: the delayed dry alone on channel 0 and the double alone on channel 1; width 0:
    // their sum on both, at equal power.
    constexpr float quarterPi = juce::MathConstants<float>::pi / 4.0f;
    const auto w = (float) width;
    const float a1 = (w + 1.0f) * quarterPi, a2 = (1.0f - w) * quarterPi;
    const float dryToLeft = std::cos (a2), dryToRight = std::sin (a2);
    const float wetToLeft = std::cos (a1), wetToRight = std::sin (a1);

    const float* dry0 = dry[0];
    const float* dry1 = dry[1];
    float* left = buffer.getWritePointer (0);
    float* right = buffer.getWritePointer (1);
    for (int i = 0; i < numSamples; ++i)
    {
        const float d = (dry0[i] + dry1[i]) * 0.5f;
        const float m = (left[i] + right[i]) * 0.5f;
        left[i] = d * dryToLeft + m * wetToLeft;
        right[i] = d * dryToRight + m * wetToRight;
    }
}

} // namespace tarnqv::doubler

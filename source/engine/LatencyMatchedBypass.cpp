#include "engine/LatencyMatchedBypass.h"

#include <algorithm>

namespace tarnqv::doubler
{

void LatencyMatchedBypass::prepare (int newNumChannels, int newDelaySamples)
{
    newNumChannels = std::max (1, newNumChannels);
    newDelaySamples = std::max (0, newDelaySamples);

    if (newNumChannels == numChannels && newDelaySamples == delaySamples && ! delayLines.empty())
        return;

    numChannels = newNumChannels;
    delaySamples = newDelaySamples;
    rebuildLines();
}

void LatencyMatchedBypass::reserve (int maxDelaySamples)
{
    capacitySamples = std::max (capacitySamples, maxDelaySamples);
    if (! delayLines.empty() && lineLength() < capacitySamples)
        rebuildLines();
}

void LatencyMatchedBypass::moveTap (int newDelaySamples)
{
    newDelaySamples = std::max (0, newDelaySamples);
    if (newDelaySamples == delaySamples && ! delayLines.empty())
        return;

    if (delayLines.empty() || newDelaySamples > lineLength() || newDelaySamples == 0 || delaySamples == 0)
    {
        prepare (numChannels, newDelaySamples);
        return;
    }

    fadeFromDelay = delaySamples;
    delaySamples = newDelaySamples;
    fadeDone = 0;
}

void LatencyMatchedBypass::rebuildLines()
{
    writeIndex = 0;
    fadeDone = tapFadeSamples;
    inputFrame.assign ((size_t) numChannels, 0.0f);
    delayLines.assign ((size_t) numChannels,
                       std::vector<float> ((size_t) std::max ({ delaySamples, capacitySamples, 1 }), 0.0f));
}

void LatencyMatchedBypass::process (juce::AudioBuffer<float>& buffer, int numInputChannels,
                                    bool apply) noexcept
{
    const int n = buffer.getNumSamples();
    const int bufferChannels = buffer.getNumChannels();

    if (delayLines.empty() || n <= 0)
        return;

    const int e = std::min (bufferChannels, numChannels);
    const int k = std::max (1, std::min (bufferChannels, numInputChannels));

    if (delaySamples == 0)
    {
        if (apply && k < e && ! buffer.hasBeenCleared())
            for (int c = k; c < e; ++c)
                buffer.copyFrom (c, 0, buffer, k - 1, 0, n);
        return;
    }

    const int length = lineLength();
    if (e == 0)
    {
        writeIndex = (int) ((writeIndex + (long long) n) % length);
        fadeDone = (int) std::min ((long long) tapFadeSamples, fadeDone + (long long) n);
        return;
    }

    // Each output sample is read before the input of the same position is written, so a delay
    // equal to the line length reads the oldest sample.
    const auto tap = [length] (int index, int delay) noexcept
    { return index >= delay ? index - delay : index - delay + length; };

    // Gather every channel's input before writing any, since output channel c may be fed from an
    // input channel below it in the same buffer.
    // Write pointers only when applying: feeding alone leaves the buffer (and its clear flag) as it is.
    const float* const* input = buffer.getArrayOfReadPointers();
    float* const* output = apply ? buffer.getArrayOfWritePointers() : nullptr;
    for (int i = 0; i < n; ++i)
    {
        for (int c = 0; c < e; ++c)
            inputFrame[(size_t) c] = input[std::min (c, k - 1)][i];

        const int readIndex = tap (writeIndex, delaySamples);
        const bool fading = fadeDone < tapFadeSamples;
        const int oldIndex = fading ? tap (writeIndex, fadeFromDelay) : readIndex;
        const float gain = fading ? (float) (fadeDone + 1) / (float) tapFadeSamples : 1.0f;

        for (int c = 0; c < e; ++c)
        {
            auto& line = delayLines[(size_t) c];
            if (apply)
            {
                float delayed = line[(size_t) readIndex];
                if (fading)
                    delayed = line[(size_t) oldIndex] * (1.0f - gain) + delayed * gain;
                line[(size_t) writeIndex] = inputFrame[(size_t) c];
                output[c][i] = delayed;
            }
            else
            {
                line[(size_t) writeIndex] = inputFrame[(size_t) c];
            }
        }

        if (fading)
            ++fadeDone;
        if (++writeIndex == length)
            writeIndex = 0;
    }
}

void LatencyMatchedBypass::reset() noexcept
{
    writeIndex = 0;
    fadeDone = tapFadeSamples;
    std::fill (inputFrame.begin(), inputFrame.end(), 0.0f);
    for (auto& line : delayLines)
        std::fill (line.begin(), line.end(), 0.0f);
}

} // namespace tarnqv::doubler

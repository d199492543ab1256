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
    writeIndex = 0;
    inputFrame.assign ((size_t) numChannels, 0.0f);
    delayLines.assign ((size_t) numChannels,
                       std::vector<float> ((size_t) std::max (delaySamples, 1), 0.0f));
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

    if (e == 0)
    {
        writeIndex = (int) ((writeIndex + (long long) n) % delaySamples);
        return;
    }

    // Gather every channel's input before writing any, since output channel c may be fed from an
    // input channel below it in the same buffer.
    // Write pointers only when applying: feeding alone leaves the buffer (and its clear flag) as it is.
    const float* const* input = buffer.getArrayOfReadPointers();
    float* const* output = apply ? buffer.getArrayOfWritePointers() : nullptr;
    for (int i = 0; i < n; ++i)
    {
        for (int c = 0; c < e; ++c)
            inputFrame[(size_t) c] = input[std::min (c, k - 1)][i];

        for (int c = 0; c < e; ++c)
        {
            auto& line = delayLines[(size_t) c];
            if (apply)
            {
                const float delayed = line[(size_t) writeIndex];
                line[(size_t) writeIndex] = inputFrame[(size_t) c];
                output[c][i] = delayed;
            }
            else
            {
                line[(size_t) writeIndex] = inputFrame[(size_t) c];
            }
        }

        if (++writeIndex == delaySamples)
            writeIndex = 0;
    }
}

void LatencyMatchedBypass::reset() noexcept
{
    writeIndex = 0;
    std::fill (inputFrame.begin(), inputFrame.end(), 0.0f);
    for (auto& line : delayLines)
        std::fill (line.begin(), line.end(), 0.0f);
}

} // namespace tarnqv::doubler

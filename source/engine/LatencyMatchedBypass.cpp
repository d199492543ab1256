#include "engine/LatencyMatchedBypass.h"

#include <algorithm>
#include <cstdlib>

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

    const float* const* input = buffer.getArrayOfReadPointers();
    // Write pointers only when applying: feeding alone leaves the buffer (and its clear flag) as it is.
    float* const* output = apply ? buffer.getArrayOfWritePointers() : nullptr;

    int done = 0;
    if (fadeDone < tapFadeSamples)
    {
        done = std::min (n, tapFadeSamples - fadeDone);
        processFadingSamples (input, output, e, k, done);
    }
    if (done < n)
        processRuns (input, output, e, k, done, n - done);
}

int LatencyMatchedBypass::tapIndex (int index, int delay) const noexcept
{
    // Each output sample is read before the input of the same position is written, so a delay
    // equal to the line length reads the oldest sample.
    return index >= delay ? index - delay : index - delay + lineLength();
}

void LatencyMatchedBypass::processFadingSamples (const float* const* input, float* const* output, int e, int k,
                                                 int count) noexcept
{
    // The first count samples of the block, all within the tap fade (count <= tapFadeSamples -
    // fadeDone). One sample of every channel at a time, gathering every channel's input before
    // writing any, since output channel c may be fed from an input channel below it in the same
    // buffer.
    const int length = lineLength();
    for (int i = 0; i < count; ++i)
    {
        for (int c = 0; c < e; ++c)
            inputFrame[(size_t) c] = input[std::min (c, k - 1)][i];

        const int readIndex = tapIndex (writeIndex, delaySamples);
        const int oldIndex = tapIndex (writeIndex, fadeFromDelay);
        const float gain = (float) (fadeDone + 1) / (float) tapFadeSamples;

        for (int c = 0; c < e; ++c)
        {
            auto& line = delayLines[(size_t) c];
            if (output != nullptr)
            {
                const float delayed = line[(size_t) oldIndex] * (1.0f - gain) + line[(size_t) readIndex] * gain;
                line[(size_t) writeIndex] = inputFrame[(size_t) c];
                output[c][i] = delayed;
            }
            else
            {
                line[(size_t) writeIndex] = inputFrame[(size_t) c];
            }
        }

        ++fadeDone;
        if (++writeIndex == length)
            writeIndex = 0;
    }
}

void LatencyMatchedBypass::processRuns (const float* const* input, float* const* output, int e, int k, int start,
                                        int count) noexcept
{
    // Outside a tap fade every sample is a plain copy: the block is moved in runs that neither
    // wrap around the line nor let the positions read overlap the positions written, so each run
    // is two block copies per channel (or one swap where they coincide, at a delay of the whole
    // line). Channels go from the last to the first: a channel fed from the last input channel
    // reads it before that channel's own output replaces it.
    const int length = lineLength();
    for (int done = 0; done < count;)
    {
        const int readIndex = tapIndex (writeIndex, delaySamples);
        int run = std::min ({ count - done, length - writeIndex, length - readIndex });
        if (readIndex != writeIndex)
            run = std::min (run, std::abs (readIndex - writeIndex));

        for (int c = e - 1; c >= 0; --c)
        {
            float* line = delayLines[(size_t) c].data();
            const float* in = input[std::min (c, k - 1)] + start + done;
            if (output == nullptr)
            {
                std::copy (in, in + run, line + writeIndex);
                continue;
            }

            float* out = output[c] + start + done;
            if (readIndex == writeIndex && out == in)
            {
                std::swap_ranges (line + writeIndex, line + writeIndex + run, out);
            }
            else if (readIndex == writeIndex)
            {
                std::copy (line + readIndex, line + readIndex + run, out);
                std::copy (in, in + run, line + writeIndex);
            }
            else
            {
                // Disjoint: the input is taken before the output (which may be the same samples)
                // is written.
                std::copy (in, in + run, line + writeIndex);
                std::copy (line + readIndex, line + readIndex + run, out);
            }
        }

        done += run;
        writeIndex += run;
        if (writeIndex == length)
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

#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace tarnqv::doubler
{

/**
    Delays a block by a whole number of samples on every channel, so that a dry signal lines up
    with renderer output that carries the reported latency. Output channels beyond the input
    channels carry the delayed copy of the last input channel. At a delay of 0 it only copies a
    mono input onto the further channels. It never cross-fades.

    Thread: its owner's thread only (the host's audio thread; prepare also on the preparing thread).
*/
class LatencyMatchedBypass
{
public:
    /** Channel count raised to at least 1, delay to at least 0. Unchanged values keep the delayed
        signal running; changed ones rebuild the lines silent. Allocates only on a change. */
    void prepare (int numChannels, int delaySamples);

    /** Delays the buffer's input channels. apply: the buffer is replaced by the delayed signal;
        otherwise the lines are only fed and the buffer stays unchanged. Never allocates. */
    void process (juce::AudioBuffer<float>& buffer, int numInputChannels, bool apply) noexcept;

    /** Clears the lines: the next delaySamples output samples are silent. */
    void reset() noexcept;

    int getNumChannels() const noexcept { return numChannels; }
    int getDelaySamples() const noexcept { return delaySamples; }

private:
    int numChannels = 1;
    int delaySamples = 0;
    int writeIndex = 0;
    std::vector<std::vector<float>> delayLines;
    std::vector<float> inputFrame;
};

} // namespace tarnqv::doubler

#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace tarnqv::doubler
{

/**
    Delays a block by a whole number of samples on every channel, so that a dry signal lines up
    with renderer output that carries the reported latency. Output channels beyond the input
    channels carry the delayed copy of the last input channel. At a delay of 0 it only copies a
    mono input onto the further channels.

    Its lines hold max(capacity, delay, 1) samples. With a capacity reserved for the longest delay
    an owner will use, moveTap changes the delay without allocating and without losing the line
    content, cross-fading from the old tap to the new one over 64 samples; prepare never
    cross-fades.

    Thread: its owner's thread only (the host's audio thread; reserve and prepare also on the
    preparing thread).
*/
class LatencyMatchedBypass
{
public:
    static constexpr int tapFadeSamples = 64;

    /** Channel count raised to at least 1, delay to at least 0. Unchanged values keep the delayed
        signal running; changed ones rebuild the lines silent. Allocates only on a change. */
    void prepare (int numChannels, int delaySamples);

    /** Makes the lines hold at least maxDelaySamples, so that moveTap up to that delay never
        allocates. Growing rebuilds the lines silent; a capacity already there changes nothing. */
    void reserve (int maxDelaySamples);

    /** Changes the delay, keeping the line content: over the next 64 samples the output fades
        from the old tap to the new one. A delay beyond the lines' length falls back to prepare
        (silent lines, allocation). */
    void moveTap (int delaySamples);

    /** Delays the buffer's input channels. apply: the buffer is replaced by the delayed signal;
        otherwise the lines are only fed and the buffer stays unchanged. Never allocates. */
    void process (juce::AudioBuffer<float>& buffer, int numInputChannels, bool apply) noexcept;

    /** Clears the lines: the next delaySamples output samples are silent. */
    void reset() noexcept;

    int getNumChannels() const noexcept { return numChannels; }
    int getDelaySamples() const noexcept { return delaySamples; }

private:
    void rebuildLines();
    int tapIndex (int writePosition, int delay) const noexcept;
    void processFadingSamples (const float* const* input, float* const* output, int numLines, int numInputs,
                               int count) noexcept;
    void processRuns (const float* const* input, float* const* output, int numLines, int numInputs, int start,
                      int count) noexcept;
    int lineLength() const noexcept { return delayLines.empty() ? 0 : (int) delayLines[0].size(); }

    int numChannels = 1;
    int delaySamples = 0;
    int capacitySamples = 0;
    int writeIndex = 0;
    int fadeFromDelay = 0;     // the old tap while a tap move fades
    int fadeDone = tapFadeSamples; // samples of the fade already output; tapFadeSamples: none
    std::vector<std::vector<float>> delayLines;
    std::vector<float> inputFrame;
};

} // namespace tarnqv::doubler

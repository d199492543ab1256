#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

namespace tarnqv::ara::host
{

/**
    A host's transport as a play head: playing or stopped, with or without a time in samples,
    moved on by the host after each block.

    Thread: set by the host between blocks; read by the plug-in inside a block.
*/
class HostPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override { return position; }

    void setPlaying (bool playing) { position.setIsPlaying (playing); }
    void setTimeInSamples (juce::Optional<std::int64_t> time) { position.setTimeInSamples (time); }

    /** Moves the time on by a block, when there is a time. */
    void advance (int numSamples)
    {
        if (const auto time = position.getTimeInSamples())
            position.setTimeInSamples (*time + numSamples);
    }

private:
    PositionInfo position;
};

} // namespace tarnqv::ara::host

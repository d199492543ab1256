#pragma once

#include "ara/host/HostDocument.h"
#include "ara/host/HostPlayHead.h"
#include "ara/host/MemoryAudioAccess.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

class TarnDoublerAudioProcessor;

namespace tarnqv::render
{

/**
    The host side of an ARA render: one document of the plug-in whose one audio source holds the
    input, one playback region that plays all of it, unstretched, from an offset on, and a play
    head that plays from wherever the host has moved it.

    Thread: built, bound and destroyed on the message thread (the host's document thread); moveTo
    on the rendering thread between blocks.
*/
class AraSession
{
public:
    AraSession (const juce::AudioBuffer<float>& input, double sampleRate, double offsetSeconds);

    /** Binds the processor in every role (before it is prepared), assigns it the region and gives
        it the play head. */
    void bind (TarnDoublerAudioProcessor& processor);

    /** The region on the playback time line, in samples. */
    juce::Range<std::int64_t> getRegionSamples() const;

    /** The next block plays from this time line sample on. */
    void moveTo (std::int64_t sample);

private:
    ara::host::MemoryAudioAccess audioAccess;
    ara::host::HostDocument document;
    ara::PlaybackRegion* region = nullptr;
    ara::host::HostPlayHead playHead;
    double sampleRate;
};

} // namespace tarnqv::render

/*
 * Sets up an ARA document around an input buffer and steers playback through it. The constructor
 * adds the source and its region and starts the play head at sample 0; bind then joins a processor
 * to them, after which moveTo picks where the next block starts.
 */
#include "render/AraSession.h"

#include "processor/ARADocumentController.h"
#include "processor/PluginProcessor.h"

namespace tarnqv::render
{

namespace
{
ara::host::SourceChannels channelsOf (const juce::AudioBuffer<float>& input)
{
    ara::host::SourceChannels channels;
    for (int c = 0; c < input.getNumChannels(); ++c)
        channels.emplace_back (input.getReadPointer (c), input.getReadPointer (c) + input.getNumSamples());
    return channels;
}
} // namespace

AraSession::AraSession (const juce::AudioBuffer<float>& input, double rate, double offsetSeconds)
    : document (*createARAFactory(), audioAccess), sampleRate (rate)
{
    region = document.addRegionCoveringSource (document.addAudioSource (channelsOf (input), sampleRate), offsetSeconds);
    playHead.setPlaying (true);
    playHead.setTimeInSamples (std::int64_t { 0 });
}

void AraSession::bind (TarnDoublerAudioProcessor& processor)
{
    // Comes first because the processor has no playback renderer to take the region until it is
    // bound.
    processor.bindToARA (document.getDocumentController(), 0, 0);
    processor.getPlaybackRenderer()->addPlaybackRegion (region);
    // The processor keeps only a pointer, so the session must outlive its use of the play head.
    processor.setPlayHead (&playHead);
}

juce::Range<std::int64_t> AraSession::getRegionSamples() const
{
    const auto range = region->getSampleRange (sampleRate);
    return { range.getStart(), range.getEnd() };
}

void AraSession::moveTo (std::int64_t sample)
{
    playHead.setTimeInSamples (sample);
}

} // namespace tarnqv::render

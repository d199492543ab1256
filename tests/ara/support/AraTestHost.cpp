/*
 * Binds a playback renderer to a test document and drives it block by block as a host would. A
 * BoundInstance is bound on construction, then prepared, then given regions; for each block it
 * sets the play head, hands the renderer its current values and processes the buffer. Clip joins
 * these steps for one source, and settle waits between blocks for background work, so that results
 * depend less on thread timing.
 */
#include "AraTestHost.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace tarnqv::test
{

std::vector<float> ramp (int length, float step, float offset)
{
    std::vector<float> samples ((std::size_t) length);
    // Each sample comes from its index, not from a running sum, so rounding errors do not build up
    // along the ramp.
    for (int k = 0; k < length; ++k)
        samples[(std::size_t) k] = offset + (float) k * step;
    return samples;
}

BrimoLuskARADocumentController& AraTestDocument::specialisation() const
{
    return *ara::DocumentControllerSpecialisation::getSpecialisedDocumentController<BrimoLuskARADocumentController> (
        &controller());
}

BoundInstance::BoundInstance (ara::DocumentController& controller, ara::RoleFlags knownRoles, ara::RoleFlags assignedRoles)
{
    bindToARA (controller, knownRoles, assignedRoles);
}

void BoundInstance::prepare (double sampleRate, int maxBlockSize, int numChannels)
{
    channels = numChannels;
    prepareToPlayForARA (sampleRate, maxBlockSize, numChannels, juce::AudioProcessor::singlePrecision);
}

void BoundInstance::assign (ara::PlaybackRegion* region)
{
    renderer().addPlaybackRegion (region);
}

BrimoLuskARAPlaybackRenderer& BoundInstance::renderer() const
{
    // Needs a binding that created a playback renderer; renderInto tests the pointer instead, so
    // it also runs for roles without one.
    return *getPlaybackRenderer<BrimoLuskARAPlaybackRenderer>();
}

juce::AudioBuffer<float> BoundInstance::renderBlock (std::optional<std::int64_t> position, int numSamples, bool playing)
{
    juce::AudioBuffer<float> block (channels, numSamples);
    block.clear();
    renderInto (block, position, playing);
    return block;
}

void BoundInstance::renderInto (juce::AudioBuffer<float>& block, std::optional<std::int64_t> position, bool playing)
{
    playHead.setPlaying (playing);
    playHead.setTimeInSamples (position.has_value() ? juce::Optional<std::int64_t> (*position) : juce::nullopt);

    // Handed over ahead of processing, so a change to values or prefetch between blocks reaches
    // the next block.
    if (auto* bound = getPlaybackRenderer<BrimoLuskARAPlaybackRenderer>())
        bound->setParameterSnapshot (values, prefetch);
    processBlockForARA (block, realtime ? juce::AudioProcessor::Realtime::yes : juce::AudioProcessor::Realtime::no,
                        &playHead);
}

juce::AudioBuffer<float> BoundInstance::render (std::int64_t start, int length, int blockSize)
{
    juce::AudioBuffer<float> out (channels, length);
    for (int done = 0; done < length;)
    {
        const int n = std::min (blockSize, length - done);
        const auto block = renderBlock (start + done, n);
        for (int c = 0; c < channels; ++c)
            out.copyFrom (c, done, block, c, 0, n);
        done += n;
    }
    return out;
}

void pace (int numSamples, double sampleRate)
{
    // The cast drops the fraction: 512 samples at 44100 Hz give 11609 microseconds.
    std::this_thread::sleep_for (std::chrono::microseconds ((int) (numSamples * 1.0e6 / sampleRate)));
}

void settle (BoundInstance& instance, const ara::PlaybackRegion* region, bool paced)
{
    if (paced)
        pace();
    // A timeout here fails the test but leaves only settle; the caller goes on.
    ASSERT_TRUE (instance.renderer().waitForBuildsForTesting (10000));
    if (const auto* state = instance.renderer().findRegionState (region))
        for (const auto* renderer : { state->renderer.get(), state->wideRightRenderer.get() })
            if (renderer != nullptr)
                renderer->waitUntilIdleForTesting (2000);
}

Clip::Clip (const ara::host::SourceChannels& channels, double startSeconds, bool realtime, double sampleRate,
            int blockSizeToUse)
    : blockSize (blockSizeToUse)
{
    source = doc.document.addAudioSource (channels, sampleRate);
    region = doc.document.addRegionCoveringSource (source, startSeconds);
    instance.prepare (sampleRate, blockSize, 2);
    instance.assign (region);
    instance.realtime = realtime;
}

ara::PlaybackRegion* Clip::addRegion (double startSeconds)
{
    // The member region keeps pointing at the first one, so state(), rebuilds() and play() go on
    // watching that.
    auto* added = doc.document.addRegionCoveringSource (source, startSeconds);
    instance.assign (added);
    return added;
}

void Clip::play (std::int64_t& at, int blocks, bool paced)
{
    // The caller's position moves along: three blocks of 512 from 0 leave it at 1536, where a
    // further call continues without a gap.
    for (int b = 0; b < blocks; ++b, at += blockSize)
    {
        instance.renderBlock (at, blockSize);
        settle (instance, region, paced);
    }
}

juce::AudioBuffer<float> Clip::renderBlockAndSettle (std::int64_t position)
{
    auto out = instance.renderBlock (position, blockSize);
    // EXPECT because gtest's ASSERT macros need a function that returns void. The block was
    // rendered before this wait, so it cannot show what builds finishing here produce.
    EXPECT_TRUE (instance.renderer().waitForBuildsForTesting (10000));
    return out;
}

float maxDifference (const juce::AudioBuffer<float>& buffer, int channel, int from, int to,
                     const std::function<float (int)>& expected)
{
    float worst = 0.0f;
    for (int i = from; i < to; ++i)
        worst = std::max (worst, std::abs (buffer.getSample (channel, i) - expected (i)));
    return worst;
}

} // namespace tarnqv::test

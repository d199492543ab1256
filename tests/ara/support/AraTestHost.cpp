#include "AraTestHost.h"

#include <cmath>

namespace tarnqv::test
{

std::vector<float> ramp (int length, float step, float offset)
{
    std::vector<float> samples ((std::size_t) length);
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
    return *getPlaybackRenderer<BrimoLuskARAPlaybackRenderer>();
}

juce::AudioBuffer<float> BoundInstance::renderBlock (std::optional<std::int64_t> position, int numSamples, bool playing)
{
    juce::AudioBuffer<float> block (channels, numSamples);
    block.clear();
    playHead.setPlaying (playing);
    playHead.setTimeInSamples (position.has_value() ? juce::Optional<std::int64_t> (*position) : juce::nullopt);

    if (auto* bound = getPlaybackRenderer<BrimoLuskARAPlaybackRenderer>())
        bound->setParameterSnapshot (values, prefetch);
    processBlockForARA (block, realtime ? juce::AudioProcessor::Realtime::yes : juce::AudioProcessor::Realtime::no,
                        &playHead);
    return block;
}

void BoundInstance::renderInto (juce::AudioBuffer<float>& block, std::int64_t position)
{
    playHead.setPlaying (true);
    playHead.setTimeInSamples (juce::Optional<std::int64_t> (position));
    auto& bound = renderer();
    bound.setParameterSnapshot (values, prefetch);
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

float maxDifference (const juce::AudioBuffer<float>& buffer, int channel, int from, int to,
                     const std::function<float (int)>& expected)
{
    float worst = 0.0f;
    for (int i = from; i < to; ++i)
        worst = std::max (worst, std::abs (buffer.getSample (channel, i) - expected (i)));
    return worst;
}

} // namespace tarnqv::test

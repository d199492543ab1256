#pragma once

// The real processor bound to a test document and driven as an ARA host drives it: roles bound
// before preparing, blocks under the callback lock with a play head. Header-only; needs the
// JUCE environment of ProcessorHarness.h.

#include "AraTestHost.h"
#include "support/ProcessorHarness.h"

#include <memory>
#include <optional>

namespace tarnqv::test
{

class BoundProcessor
{
public:
    explicit BoundProcessor (ara::DocumentController& controller, ara::RoleFlags knownRoles = 0,
                             ara::RoleFlags assignedRoles = 0, Layout layout = Layout::monoToStereo)
        : processor (makeProcessor (layout))
    {
        processor->bindToARA (controller, knownRoles, assignedRoles);
        processor->setPlayHead (&playHead);
    }

    ~BoundProcessor() { processor->releaseResources(); }

    void prepare (double rate, int blockSize, bool nonRealtime = true)
    {
        tarnqv::test::prepare (*processor, rate, blockSize, nonRealtime);
    }

    BrimoLuskARAPlaybackRenderer* renderer() const
    {
        return processor->getPlaybackRenderer<BrimoLuskARAPlaybackRenderer>();
    }

    /** One block of silent host input at the position; no position: the host gives no time. */
    juce::AudioBuffer<float> renderBlock (std::optional<std::int64_t> position, int numSamples, bool playing = true)
    {
        juce::AudioBuffer<float> block (processor->getTotalNumOutputChannels(), numSamples);
        block.clear();
        playHead.setPlaying (playing);
        playHead.setTimeInSamples (position.has_value() ? juce::Optional<std::int64_t> (*position) : juce::nullopt);
        juce::MidiBuffer midi;
        const juce::ScopedLock lock (processor->getCallbackLock());
        processor->processBlock (block, midi);
        return block;
    }

    juce::AudioBuffer<float> render (std::int64_t start, int length, int blockSize)
    {
        juce::AudioBuffer<float> out (processor->getTotalNumOutputChannels(), length);
        for (int done = 0; done < length;)
        {
            const int n = std::min (blockSize, length - done);
            const auto block = renderBlock (start + done, n);
            for (int c = 0; c < out.getNumChannels(); ++c)
                out.copyFrom (c, done, block, c, 0, n);
            done += n;
        }
        return out;
    }

    std::unique_ptr<TarnDoublerAudioProcessor> processor;

private:
    ara::host::HostPlayHead playHead;
};

} // namespace tarnqv::test

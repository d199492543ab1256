/*
 * Renders one audio buffer through the plug-in and gathers the audio, counters and timing into a
 * RenderOutcome. Setup and teardown run as lambdas on the message thread, with the block loop
 * between them on the caller's thread; they share locals by reference, which works because the
 * caller waits for each lambda to finish. A refusal during setup skips the loop, but teardown
 * still runs. The latency read after prepareToPlay decides how long a non-ARA loop runs and how
 * far its output is shifted afterwards.
 */
#include "render/OfflineRender.h"

#include "processor/PluginProcessor.h"
#include "render/AraSession.h"
#include "render/AudioFiles.h"
#include "render/ParameterSettings.h"

#include <cstring>
#include <new>

namespace tarnqv::render
{
namespace
{
// Runs f on the message thread and waits for it.
template <typename Function>
void onMessageThread (Function&& f)
{
    // The lambda refers to done and f on this stack frame, so this function must not return before
    // the signal. A plain return inside f still reaches signal().
    juce::WaitableEvent done;
    juce::MessageManager::callAsync ([&]
    {
        f();
        done.signal();
    });
    done.wait();
}

// Hands every block of the job to the prepared processor and collects the output.
void renderBlocks (const RenderJob& job, TarnDoublerAudioProcessor& processor, AraSession* ara, RenderOutcome& outcome)
{
    const auto& input = *job.input;
    const int inputLength = input.getNumSamples();
    const int latency = outcome.latencySamples;
    const int ins = processor.getTotalNumInputChannels();
    const int outs = processor.getTotalNumOutputChannels();
    // The ARA path plays the region from the time line's start to its end; no latency to make up.
    const auto timeline = ara != nullptr ? ara->getRegionSamples().getEnd() : (std::int64_t) inputLength + latency;
    // Must come before timeline is cast to int below, since a large offset can push the region's
    // end past what an int holds.
    if (ara != nullptr && timeline > maxRenderFrames)
    {
        outcome.refusal = "--ara-offset " + juce::String (job.araOffsetSeconds) + " s at " + juce::String (job.sampleRate)
                          + " Hz puts the region's end at sample " + juce::String (timeline) + "; the tool renders at most "
                          + juce::String (maxRenderFrames) + " samples (" + juce::String (maxRenderFrames / job.sampleRate, 0)
                          + " s at this rate)";
        return;
    }

    // The whole render stays in memory: refuse, rather than abort, when it does not fit.
    juce::AudioBuffer<float> raw, block;
    try
    {
        raw.setSize (outs, (int) timeline);
        block.setSize (juce::jmax (ins, outs), job.blockSize);
    }
    catch (const std::bad_alloc&)
    {
        // Worked out in double so that the product cannot overflow an integer: 2 channels of
        // 2,880,000 samples at 4 bytes give 23,040,000 bytes.
        outcome.outOfMemory = notEnoughMemory ((double) outs * (double) timeline * sizeof (float));
        return;
    }

    const int total = raw.getNumSamples();
    juce::MidiBuffer midi;
    const double startMs = juce::Time::getMillisecondCounterHiRes();

    for (int start = 0; start < total;)
    {
        const int n = juce::jmin (job.blockSize, total - start);
        // With 1000 input samples, latency 100 and blocks of 512, total is 1100: the blocks at 0,
        // 512 and 1024 have n = 512, 512 and 76 and take 512, 488 and 0 input samples. The rest of
        // each stays silent.
        const int fromInput = juce::jlimit (0, n, inputLength - start);
        block.setSize (block.getNumChannels(), n, false, false, true);
        // The block still holds the previous output, which would otherwise be fed back in as
        // input.
        block.clear();
        // When the plug-in has more inputs than the file has channels, the file's last channel is
        // repeated, so a mono file feeds both sides of a stereo input.
        if (ara != nullptr)
            ara->moveTo (start); // the source reaches the processor through the document
        else
            for (int c = 0; c < ins && fromInput > 0; ++c)
                block.copyFrom (c, 0, input, juce::jmin (c, input.getNumChannels() - 1), start, fromInput);

        if (job.realtime)
        {
            // Hand the block over when its audio would have arrived from a sound card.
            const double dueMs = startMs + 1000.0 * start / job.sampleRate;
            // Due times count from the start of the render, not from the previous block, so a late
            // block is followed by shorter waits until the loop has caught up.
            while (juce::Time::getMillisecondCounterHiRes() < dueMs)
                juce::Thread::sleep (1);
        }

        {
            const juce::ScopedLock lock (processor.getCallbackLock());
            processor.processBlock (block, midi);
        }

        for (int c = 0; c < outs; ++c)
            raw.copyFrom (c, start, block, c, 0, n);
        start += n;
        if (job.progress)
            job.progress ((double) start / total);
    }

    outcome.renderSeconds = (juce::Time::getMillisecondCounterHiRes() - startMs) / 1000.0;
    outcome.renderedSamples = total;
    outcome.onsetsKept = processor.getMainRendererOnsetsKept();
    const auto dropouts = processor.getRendererDropouts();
    outcome.dropouts = dropouts.count;
    outcome.droppedSamples = dropouts.silencedSamples;
    // With wide on but no pair present this reports 0 and 0; with wide off the field stays empty.
    if (processor.currentEngineValues().wide) // a missing pair rendered nothing
        outcome.wideOnsetsKept = processor.getWidePairOnsetsKept().value_or (std::array<std::int64_t, 2> {});

    if (ara != nullptr)
    {
        outcome.araRegionSamples = ara->getRegionSamples();
        outcome.output = std::move (raw);
    }
    else if (job.keepLatency)
    {
        outcome.output = std::move (raw);
    }
    else
    {
        // Compensated in place: no second copy of the whole output.
        for (int c = 0; c < outs; ++c)
            std::memmove (raw.getWritePointer (c), raw.getReadPointer (c) + latency, (size_t) inputLength * sizeof (float));
        // The move took samples latency to latency + inputLength - 1 to the front, so only the
        // tail is cut here. The ranges can overlap, hence memmove.
        raw.setSize (outs, inputLength, true, false, true);
        outcome.output = std::move (raw);
    }
}
} // namespace

RenderOutcome renderThroughProcessor (const RenderJob& job)
{
    RenderOutcome outcome;
    std::unique_ptr<AraSession> ara;
    std::unique_ptr<juce::AudioProcessor> plugin;
    TarnDoublerAudioProcessor* processor = nullptr;

    onMessageThread ([&]
    {
        plugin.reset (createPluginFilter());
        processor = dynamic_cast<TarnDoublerAudioProcessor*> (plugin.get());
        if (job.stateToRestore != nullptr)
            processor->setStateInformation (job.stateToRestore->getData(), (int) job.stateToRestore->getSize());

        // Applied after the restored state, so a setting overrides the value stored there. The
        // first refusal ends the setup before anything is prepared.
        for (const auto& setting : job.settings)
            if (outcome.refusal = applySetting (*processor, setting); outcome.refusal.isNotEmpty())
                return;
        processor->getStateInformation (outcome.stateAfterSettings);

        if (! processor->setBusesLayout (busesLayoutOf (job.layout)))
        {
            outcome.refusal = juce::String ("the plug-in refused the ") + nameOf (job.layout) + " layout";
            return;
        }
        if (job.ara)
        {
            ara = std::make_unique<AraSession> (*job.input, job.sampleRate, job.araOffsetSeconds);
            ara->bind (*processor);
        }
        processor->setNonRealtime (! job.realtime);
        processor->prepareToPlay (job.sampleRate, job.blockSize);
        // Read only after prepareToPlay, when the processor knows its sample rate and block size.
        outcome.latencySamples = processor->getLatencySamples();
        outcome.parameters = describeParameters (*processor);
    });

    if (outcome.refusal.isEmpty())
        renderBlocks (job, *processor, ara.get(), outcome);

    // Runs after a refusal or a failed allocation too. The plug-in goes before the ARA session it
    // was bound to.
    onMessageThread ([&]
    {
        processor->releaseResources();
        plugin.reset();
        ara.reset();
    });
    return outcome;
}

} // namespace tarnqv::render

// Block processing: the steps of a block, and the switches between what a block plays. The
// sources themselves are in BlockSources.cpp.

#include "processor/InputLimit.h"
#include "processor/PluginProcessor.h"
#include "processor/RendererControls.h"

using namespace tarnqv::doubler;

namespace
{
// How long a blocking render waits for a renderer's stream reset.
constexpr int resetTimeoutMs = 2000;

// Resets a renderer's stream. A blocking render waits for it, so that the renderer's first blocks
// do not depend on thread timing; otherwise it is only requested.
void resetStream (AsyncRenderer& renderer, bool blocking)
{
    if (blocking)
        renderer.resetStreamAndWait (resetTimeoutMs);
    else
        renderer.requestStreamReset();
}
} // namespace

void TarnDoublerAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;
    const WideRendererPool::BlockScope blockScope (widePool);
    limitInput (buffer, numInputChannelsForBlock(), buffer.getNumSamples());

    const auto values = readEngineValues (rawValues);

    // The ARA steps: the shared ARA state's sync and, while prepared for ARA, the playback
    // renderer's block, which then is the whole output.
    if (processAraBlock (buffer, values))
        return;

    const bool blocking = isBlockingRender();
    const int n = buffer.getNumSamples();

    // The first block after the bypass path or the host's bypass acts as if mode, variation and
    // wide had all changed: the streams in use start again and play the fill while they warm up.
    const bool afterBypass = ! values.bypass && std::exchange (wasBypassed, false);
    const bool modeChange = ! values.bypass && followEngineMode (values);
    const bool mainResetDue = modeChange || afterBypass || wideActive;

    // A blocking render cannot wait for the timer: it builds a missing or stale pair itself.
    if (values.wide && blocking && ! values.bypass)
        buildWidePairIfStale();

    const Block block { values, blocking, n, widePool.pairFor (values.engineMode) };
    followHostScheduling (block);

    const auto source = chooseSource (block, mainResetDue);
    if (source == Source::wide)
        applyWideBlockingSwitch (block);

    ensureScratch (n);
    captureInput (buffer, n);

    // The outgoing source renders this block too, before any of its streams is reset.
    const bool crossFade = lastSource != Source::none && lastSource != source;
    if (crossFade)
    {
        auto outgoing = firstSamples (outgoingBuffer, n);
        render (lastSource, outgoing, false, { values, blocking, n, widePool.pairFor (lastWideMode) });
    }

    if (values.bypass)
        wasBypassed = true;
    else
        applySwitches (block, afterBypass, modeChange);

    render (source, buffer, true, block);
    if (crossFade)
        crossFadeFromOutgoing (buffer, n);

    lastSource = source;
    lastWideMode = values.engineMode;
}

void TarnDoublerAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // The host's own bypass: the plain delayed dry. The renderers are not fed meanwhile, so the
    // first block after it starts the streams in use again, as after the bypass parameter.
    const juce::ScopedNoDenormals noDenormals;
    limitInput (buffer, numInputChannelsForBlock(), buffer.getNumSamples());
    bypassDelay.process (buffer, numInputChannelsForBlock(), true);
    wasBypassed = true;
    lastSource = Source::bypass;
}

TarnDoublerAudioProcessor::Source TarnDoublerAudioProcessor::chooseSource (const Block& block,
                                                                           bool mainResetDue) const noexcept
{
    if (block.values.bypass)
        return Source::bypass;
    if (block.values.wide)
        return block.pair ? Source::wide : Source::wideDry;
    if (mainRenderer == nullptr || mainResetDue || ! mainRenderer->resetDone() || mainStreamWarming)
        return Source::fill;
    return Source::renderer;
}

bool TarnDoublerAudioProcessor::followEngineMode (const EngineValues& values)
{
    // Blocks before any prepareToPlay, or after releaseResources without a new one: a blocking
    // render builds the renderer it lacks; a real-time one plays the fill, since nothing is built
    // on its thread.
    if (mainRenderer == nullptr && isBlockingRender())
    {
        rebuildEngine (values.engineMode);
        measureModeLatencies();
        reportLatencyAndMoveTap (modeLatencies[(size_t) values.engineMode]);
    }

    // A mode change reports its latency in the block that sees it; the dry's tap moves there.
    const bool modeChange = mainRenderer != nullptr && values.engineMode != mainRendererMode;
    if (modeChange)
        reportLatencyAndMoveTap (modeLatencies[(size_t) values.engineMode]);

    // A new stream that has delivered its latency plays from now on.
    if (mainStreamWarming && mainStreamDelivered >= getReportedLatencySamples())
        mainStreamWarming = false;
    return modeChange;
}

void TarnDoublerAudioProcessor::applySwitches (const Block& block, bool afterBypass, bool modeChange)
{
    const auto& values = block.values;

    // A blocking render rebuilds the main renderer in the block, so that offline renders are
    // reproducible; a real-time one resets its stream with the new mode (built on its thread).
    // Either way followEngineMode has reported the mode's latency already.
    if (block.blocking && mainRenderer != nullptr && (modeChange || afterBypass))
    {
        rebuildEngine (values.engineMode);
        mainStreamWarming = true;
    }

    // Seeds before any stream reset of this block, so a reset builds its engine with them.
    if (mainRenderer != nullptr && (values.variation != appliedVariation || afterBypass))
        pushVariation (values);
    if (block.pair.right != nullptr)
        followVariation (values, *block.pair.right);

    bool resetMain = modeChange && ! block.blocking;
    if (values.wide != wideActive || afterBypass)
    {
        // The renderers that take over start from an empty stream; those that stop are left alone.
        if (values.wide)
        {
            for (auto* renderer : { block.pair.left, block.pair.right })
                if (renderer != nullptr)
                    resetStream (*renderer, block.blocking);
        }
        else
        {
            resetMain = mainRenderer != nullptr;
        }
        wideActive = values.wide;
    }

    if (resetMain)
        resetMainStream (block);
}

void TarnDoublerAudioProcessor::resetMainStream (const Block& block)
{
    if (block.blocking)
        resetStream (*mainRenderer, true);
    else
        mainRenderer->requestStreamReset (block.values.engineMode);

    mainRendererMode = block.values.engineMode;
    mainStreamDelivered = 0;
    mainStreamWarming = true;
}

void TarnDoublerAudioProcessor::applyWideBlockingSwitch (const Block& block)
{
    // A switch of blocking rendering in the wide path: the dry restarts from silence; the pair
    // restarts its streams (and a blocking render waits for them).
    if (block.blocking == offlineActive)
        return;

    bypassDelay.reset();
    resetStream (*block.pair.left, block.blocking);
    resetStream (*block.pair.right, block.blocking);
    offlineActive = block.blocking;
}

void TarnDoublerAudioProcessor::followHostScheduling (const Block& block)
{
    // Real-time render threads just below a real-time host audio thread, where the system
    // permits it; normal scheduling while rendering blocks, so that a flat-out offline render
    // does not starve the system. The host's thread is asked only at the first block after
    // prepareToPlay and at a switch of blocking.
    if (! hostSchedulingKnown || block.blocking != hostSchedulingBlocking)
    {
        hostSchedulingKnown = true;
        hostSchedulingBlocking = block.blocking;
        const int hostPriority = block.blocking ? 0 : AsyncRenderer::realtimePriorityOfCallingThread();
        renderPriority = hostPriority > 0 ? juce::jmax (1, hostPriority - 1) : 0;
    }

    if (mainRenderer != nullptr)
        mainRenderer->setRealtimePriority (renderPriority);

    // The pair one step below the main renderer.
    const int widePriority = renderPriority > 0 ? juce::jmax (1, renderPriority - 1) : 0;
    for (auto* renderer : { block.pair.left, block.pair.right })
        if (renderer != nullptr)
            renderer->setRealtimePriority (widePriority);
}

void TarnDoublerAudioProcessor::ensureScratch (int numSamples)
{
    // Sized by prepareToPlay; only a block longer than the host announced grows them.
    const int channels = numEngineChannels();
    if (inputCopy.getNumSamples() < numSamples || inputCopy.getNumChannels() != channels)
        for (auto* scratch : { &inputCopy, &dryCopy, &wideLeftBuffer, &wideRightBuffer, &fillBuffer, &outgoingBuffer })
            scratch->setSize (channels, juce::jmax (numSamples, scratch->getNumSamples()), false, true, true);
    if (handOffGains.size() < (size_t) numSamples)
        handOffGains.resize ((size_t) numSamples);
}

void TarnDoublerAudioProcessor::captureInput (const juce::AudioBuffer<float>& buffer, int numSamples)
{
    // The processor's own copy of the input: channel c from input channel min(c, inputs - 1), so a
    // stereo output of a mono input takes no samples from the host's second channel. The bypass
    // delay takes it once per block on every path, so the delayed dry is continuous.
    const int channels = numEngineChannels();
    const int inputs = numInputChannelsForBlock();
    const int sourceChannels = juce::jmin (buffer.getNumChannels(), inputs);
    for (int c = 0; c < channels; ++c)
    {
        if (sourceChannels > 0 && ! buffer.hasBeenCleared())
            inputCopy.copyFrom (c, 0, buffer, juce::jmin (c, sourceChannels - 1), 0, numSamples);
        else
            inputCopy.clear (c, 0, numSamples);
        dryCopy.copyFrom (c, 0, inputCopy, c, 0, numSamples);
    }

    auto dry = firstSamples (dryCopy, numSamples);
    bypassDelay.process (dry, inputs, true);
}

void TarnDoublerAudioProcessor::pushVariation (const EngineValues& values)
{
    mainRenderer->requestedSeed = EngineValueRule::mainSeed (values.variation);
    mainRenderer->notify();
    appliedVariation = values.variation;
}

void TarnDoublerAudioProcessor::followVariation (const EngineValues& values, AsyncRenderer& right)
{
    // Compared with the renderer's own requested seed rather than with appliedVariation: the
    // timer may publish a pair built from a variation read before a change that earlier blocks
    // already handed on. Like the main renderer's, before any stream reset of this block. The
    // left wide renderer keeps running without variation.
    const auto seed = EngineValueRule::rightWideSeed (values.variation);
    if (right.requestedSeed.load() != seed)
    {
        right.requestedSeed = seed;
        right.notify();
    }
}

#include "processor/EqualPowerPairMix.h"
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

// A view of the first numSamples of a scratch buffer (no allocation for up to 32 channels).
juce::AudioBuffer<float> firstSamples (juce::AudioBuffer<float>& buffer, int numSamples)
{
    return { buffer.getArrayOfWritePointers(), buffer.getNumChannels(), numSamples };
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

    if (values.bypass)
    {
        applyBypassDelay (buffer);
        wasBypassed = true;
        return;
    }

    // The first block after the bypass path acts as if mode, variation and wide had all changed.
    const bool afterBypass = std::exchange (wasBypassed, false);
    const bool blocking = isBlockingRender();

    if (mainRenderer == nullptr || values.engineMode != mainRendererMode || afterBypass)
        rebuildEngine (values.engineMode);

    // A blocking render cannot wait for the timer: it builds a missing or stale pair itself.
    if (values.wide && blocking)
        buildWidePairIfStale();

    const auto pair = widePool.pairFor (values.engineMode);

    if (values.variation != appliedVariation || afterBypass)
        pushVariation (values);
    if (pair.right != nullptr)
        followVariation (values, *pair.right);

    if (values.wide != wideActive || afterBypass)
        applyWideSwitch (values.wide, pair, blocking);

    if (values.wide)
    {
        if (pair)
        {
            processWidePath (buffer, values, pair, blocking);
        }
        else
        {
            applyBypassDelay (buffer);
            if (values.wetOnly)
                buffer.clear();
        }
        return;
    }

    if (! mainRenderer->resetDone())
    {
        // Until the reset is served: the delayed dry, also with wet-only.
        applyBypassDelay (buffer);
        return;
    }

    // The delay lines take this block's input before the renderer overwrites it, so the delayed
    // dry is at hand without a gap when a later block changes path.
    bypassDelay->process (buffer, numInputChannelsForBlock(), false);

    handOverControls (*mainRenderer, values.intensity, values.timing, values.width, values.wetOnly);

    // A buffer without channels still moves the renderer's stream on, in step with the dry delay.
    mainRenderer->processFromHost (buffer, blocking);
}

void TarnDoublerAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // The host's own bypass: the delayed dry, and nothing else changes.
    const juce::ScopedNoDenormals noDenormals;
    limitInput (buffer, numInputChannelsForBlock(), buffer.getNumSamples());
    applyBypassDelay (buffer);
}

void TarnDoublerAudioProcessor::applyBypassDelay (juce::AudioBuffer<float>& buffer)
{
    if (bypassDelay == nullptr)
    {
        bypassDelay = std::make_unique<LatencyMatchedBypass>();
        bypassDelay->prepare (numOutputChannelsForBlock(), getReportedLatencySamples());
    }
    bypassDelay->process (buffer, numInputChannelsForBlock(), true);
}

void TarnDoublerAudioProcessor::pushVariation (const EngineValues& values)
{
    // Handed on before any stream reset of this block, so a reset builds its engine with it.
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

void TarnDoublerAudioProcessor::applyWideSwitch (bool wide, WideRendererPool::Pair pair, bool blocking)
{
    // The renderers that take over start from an empty stream; those that stop are left alone.
    if (wide)
    {
        if (pair.left != nullptr)
            resetStream (*pair.left, blocking);
        if (pair.right != nullptr)
            resetStream (*pair.right, blocking);
    }
    else
    {
        resetStream (*mainRenderer, blocking);
    }

    wideActive = wide;
}

void TarnDoublerAudioProcessor::processWidePath (juce::AudioBuffer<float>& buffer, const EngineValues& values,
                                                 WideRendererPool::Pair pair, bool blocking)
{
    const int n = buffer.getNumSamples();
    const int hostChannels = buffer.getNumChannels();
    const int inputs = numInputChannelsForBlock();
    const int channels = juce::jmax (inputs, numOutputChannelsForBlock());

    if (blocking != offlineActive)
    {
        // The dry restarts from silence; the pair restarts its streams (and a blocking render
        // waits for them).
        bypassDelay->reset();
        resetStream (*pair.left, blocking);
        resetStream (*pair.right, blocking);
        offlineActive = blocking;
    }

    if (inputCopy.getNumSamples() < n || inputCopy.getNumChannels() != channels)
        for (auto* scratch : { &inputCopy, &dryCopy, &wideLeftBuffer, &wideRightBuffer })
            scratch->setSize (channels, n, false, true, true);

    // The processor's own copy of the input: channel c from input channel min(c, inputs - 1), so a
    // stereo output of a mono input takes no samples from the host's second channel.
    const int sourceChannels = juce::jmin (hostChannels, inputs);
    for (int c = 0; c < channels; ++c)
    {
        if (sourceChannels > 0 && ! buffer.hasBeenCleared())
            inputCopy.copyFrom (c, 0, buffer, juce::jmin (c, sourceChannels - 1), 0, n);
        else
            inputCopy.clear (c, 0, n);
        dryCopy.copyFrom (c, 0, inputCopy, c, 0, n);
    }

    // The mono mean of every input channel feeds both renderers.
    {
        const float* const* in = inputCopy.getArrayOfReadPointers();
        float* left = wideLeftBuffer.getWritePointer (0);
        float* right = wideRightBuffer.getWritePointer (0);
        for (int i = 0; i < n; ++i)
        {
            float sum = 0.0f;
            for (int c = 0; c < channels; ++c)
                sum += in[c][i];
            left[i] = right[i] = sum / (float) channels;
        }
    }

    auto dry = firstSamples (dryCopy, n);
    bypassDelay->process (dry, inputs, true);

    for (auto* renderer : { pair.left, pair.right })
        handOverWidePairControls (*renderer, values.intensity, values.timing);

    // A renderer whose reset is not served yet contributes silence.
    const auto render = [blocking] (AsyncRenderer& renderer, juce::AudioBuffer<float>&& block)
    {
        if (renderer.resetDone())
            renderer.processFromHost (block, blocking);
        else
            block.clear();
    };
    render (*pair.left, firstSamples (wideLeftBuffer, n));
    render (*pair.right, firstSamples (wideRightBuffer, n));

    buffer.clear();
    if (hostChannels <= 0)
        return;

    const EqualPowerPairMix mix (EngineValueRule::handOverUnit (values.width),
                                 EngineValueRule::handOverUnit (values.wideLevel));
    const float inverseChannels = 1.0f / (float) channels;
    const auto sumOf = [channels] (const juce::AudioBuffer<float>& b, int i)
    {
        float sum = 0.0f;
        for (int c = 0; c < channels; ++c)
            sum += b.getReadPointer (c)[i];
        return sum;
    };

    float* out0 = buffer.getWritePointer (0);
    float* out1 = hostChannels >= 2 ? buffer.getWritePointer (1) : nullptr;
    for (int i = 0; i < n; ++i)
    {
        const float dryMean = values.wetOnly ? 0.0f : sumOf (dryCopy, i) * inverseChannels;
        if (out1 != nullptr)
        {
            const float l = sumOf (wideLeftBuffer, i) * inverseChannels;
            const float r = sumOf (wideRightBuffer, i) * inverseChannels;
            out0[i] = mix.left (l, r, dryMean);
            out1[i] = mix.right (l, r, dryMean);
        }
        else
        {
            out0[i] = mix.mono (sumOf (wideLeftBuffer, i), sumOf (wideRightBuffer, i), inverseChannels, dryMean);
        }
    }
}

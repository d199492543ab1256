// What a block can play: the main renderer, the fill, the plain delayed dry and the wide path,
// each into any buffer of the block's length, and the cross-fade between two of them.

#include "processor/EqualPowerPairMix.h"
#include "processor/PluginProcessor.h"
#include "processor/RendererControls.h"

using namespace tarnqv::doubler;

namespace
{
constexpr int sourceFadeSamples = 64;
} // namespace

juce::AudioBuffer<float> TarnDoublerAudioProcessor::firstSamples (juce::AudioBuffer<float>& buffer, int numSamples)
{
    return { buffer.getArrayOfWritePointers(), buffer.getNumChannels(), numSamples };
}

void TarnDoublerAudioProcessor::render (Source source, juce::AudioBuffer<float>& out, bool outHoldsInput,
                                        const Block& block)
{
    // outHoldsInput: out is the host's buffer, still holding the block's input; the source the
    // block plays. Otherwise out is scratch for the outgoing source of a cross-fade.
    const int n = block.numSamples;
    switch (source)
    {
        case Source::renderer:
            if (mainRenderer != nullptr && mainRenderer->resetDone())
                renderMain (out, outHoldsInput, block);
            else
                renderFill (out, false, block);
            return;

        case Source::fill:
            renderFill (out, outHoldsInput, block);
            return;

        case Source::wide:
            if (block.pair)
            {
                processWidePath (out, block);
                return;
            }
            [[fallthrough]];

        case Source::wideDry:
            if (block.values.wetOnly)
                out.clear();
            else
                copyFromScratch (out, dryCopy, n);
            return;

        case Source::none:
        case Source::bypass:
            copyFromScratch (out, dryCopy, n);
            return;
    }
}

void TarnDoublerAudioProcessor::renderMain (juce::AudioBuffer<float>& out, bool outHoldsInput, const Block& block)
{
    const auto& values = block.values;
    const int n = block.numSamples;
    if (! outHoldsInput)
        copyFromScratch (out, inputCopy, n);

    // A buffer without channels still moves the renderer's stream on, in step with the dry delay.
    const bool faded = feedMainRenderer (out, block, handOffGains.data());

    // Where the hand-off faded or silenced the renderer (a late chunk), the fill takes the
    // complement: renderer x g + fill x (1 - g). With wet-only the fill is silence.
    if (! faded || values.wetOnly)
        return;

    computeFill (values, n);
    const int channels = fillBuffer.getNumChannels();
    for (int c = 0; c < out.getNumChannels(); ++c)
    {
        const float* fill = fillBuffer.getReadPointer (juce::jmin (c, channels - 1));
        float* data = out.getWritePointer (c);
        for (int i = 0; i < n; ++i)
            data[i] += fill[i] * (1.0f - handOffGains[(size_t) i]);
    }
}

bool TarnDoublerAudioProcessor::feedMainRenderer (juce::AudioBuffer<float>& buffer, const Block& block, float* gains)
{
    const auto& values = block.values;
    handOverControls (*mainRenderer, values.intensity, values.timing, values.width, values.wetOnly);
    const bool faded = mainRenderer->processFromHost (buffer, block.blocking, juce::Time::getMillisecondCounterHiRes(),
                                                      gains);
    mainStreamDelivered += block.numSamples;
    return faded;
}

void TarnDoublerAudioProcessor::renderFill (juce::AudioBuffer<float>& out, bool outHoldsInput, const Block& block)
{
    // The fill the block plays (chosen only without bypass and wide) keeps a ready main
    // renderer's new stream moving while it warms up; its output is not heard.
    if (outHoldsInput && mainRenderer != nullptr && mainRenderer->resetDone())
        feedMainRenderer (out, block, nullptr);

    computeFill (block.values, block.numSamples);
    copyFromScratch (out, fillBuffer, block.numSamples);
}

void TarnDoublerAudioProcessor::computeFill (const EngineValues& values, int numSamples)
{
    // The main renderer's own dry share: its engine's intensity cross-fade and width stage on the
    // delayed dry, with the double at 0, so that it matches the renderer's dry sample for sample
    // on every channel. Silence with wet-only.
    auto fill = firstSamples (fillBuffer, numSamples);
    fill.clear();
    if (values.wetOnly)
        return;

    Engine::mixDry (fill, dryCopy.getArrayOfReadPointers(), numSamples, numEngineChannels(), values.engineMode,
                    (double) EngineValueRule::handOverIntensity (values.intensity),
                    (double) EngineValueRule::handOverUnit (values.width));
}

void TarnDoublerAudioProcessor::copyFromScratch (juce::AudioBuffer<float>& out, const juce::AudioBuffer<float>& scratch,
                                                 int numSamples) const noexcept
{
    // Output channel c takes scratch channel min(c, channels - 1), as a renderer's output does.
    const int channels = scratch.getNumChannels();
    for (int c = 0; c < out.getNumChannels(); ++c)
        out.copyFrom (c, 0, scratch, juce::jmin (c, channels - 1), 0, numSamples);
}

void TarnDoublerAudioProcessor::crossFadeFromOutgoing (juce::AudioBuffer<float>& out, int numSamples) const noexcept
{
    // From the outgoing source to the one the block plays, over the block's first 64 samples
    // (all of a shorter block): gains (j + 1) / m in single precision.
    const int m = juce::jmin (numSamples, sourceFadeSamples);
    const int channels = outgoingBuffer.getNumChannels();
    for (int c = 0; c < out.getNumChannels(); ++c)
    {
        const float* from = outgoingBuffer.getReadPointer (juce::jmin (c, channels - 1));
        float* to = out.getWritePointer (c);
        for (int j = 0; j < m; ++j)
        {
            const float gain = (float) (j + 1) / (float) m;
            to[j] = from[j] * (1.0f - gain) + to[j] * gain;
        }
    }
}

void TarnDoublerAudioProcessor::processWidePath (juce::AudioBuffer<float>& out, const Block& block)
{
    const auto& values = block.values;
    const int n = block.numSamples;
    const int hostChannels = out.getNumChannels();
    const int channels = numEngineChannels();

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

    for (auto* renderer : { block.pair.left, block.pair.right })
        handOverWidePairControls (*renderer, values.intensity, values.timing);

    // A renderer whose reset is not served yet contributes silence.
    const auto renderPair = [&block] (AsyncRenderer& renderer, juce::AudioBuffer<float>&& pairBlock)
    {
        if (renderer.resetDone())
            renderer.processFromHost (pairBlock, block.blocking);
        else
            pairBlock.clear();
    };
    renderPair (*block.pair.left, firstSamples (wideLeftBuffer, n));
    renderPair (*block.pair.right, firstSamples (wideRightBuffer, n));

    out.clear();
    if (hostChannels <= 0)
        return;

    // dryCopy holds the input delayed by the reported latency.
    const EqualPowerPairMix mix (EngineValueRule::handOverUnit (values.width),
                                 EngineValueRule::handOverUnit (values.wideLevel));
    const float inverseChannels = 1.0f / (float) channels;
    const auto sumOf = [channels] (const juce::AudioBuffer<float>& b, int i)
    { return channelSum (b.getArrayOfReadPointers(), channels, i); };

    float* out0 = out.getWritePointer (0);
    float* out1 = hostChannels >= 2 ? out.getWritePointer (1) : nullptr;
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

#include "processor/PluginProcessor.h"

#include "editor/PluginEditor.h"
#include "processor/RendererControls.h"
#include "processor/SavedState.h"

#include <algorithm>

using namespace tarnqv::doubler;

TarnDoublerAudioProcessor::TarnDoublerAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::mono(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "PARAMETERS", createParameterLayout())
{
    rawValues.modeValue = parameters.getRawParameterValue (ParameterIds::mode);
    rawValues.variationValue = parameters.getRawParameterValue (ParameterIds::variation);
    rawValues.intensityValue = parameters.getRawParameterValue (ParameterIds::intensity);
    rawValues.timingValue = parameters.getRawParameterValue (ParameterIds::timing);
    rawValues.widthValue = parameters.getRawParameterValue (ParameterIds::width);
    rawValues.wideValue = parameters.getRawParameterValue (ParameterIds::wide);
    rawValues.wideLevelValue = parameters.getRawParameterValue (ParameterIds::wideLevel);
    rawValues.wetOnlyValue = parameters.getRawParameterValue (ParameterIds::wetOnly);
    rawValues.bypassValue = parameters.getRawParameterValue (ParameterIds::bypass);
    rawValues.vocalRendererValue = parameters.getRawParameterValue (ParameterIds::vocalRenderer);

    // No latency until the first prepareToPlay: a block before it plays the dry as it comes.
    bypassDelay.prepare (numOutputChannelsForBlock(), 0);

    startTimerHz (50);
}

TarnDoublerAudioProcessor::~TarnDoublerAudioProcessor()
{
    stopTimer();

    // stopTimer does not wait for a callback that is running on the message thread: wait for it
    // here, and keep later ones out, before anything it uses is freed.
    const juce::ScopedLock lock (timerCallbackLock);
    timerStopped = true;
    resetWideRendererPool();
}

const juce::String TarnDoublerAudioProcessor::getName() const { return "BRIMOLUSK"; }

//==============================================================================
void TarnDoublerAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    preparedSampleRate.store (sampleRate);
    preparedBlockSize.store (maximumExpectedSamplesPerBlock);

    resetWideRendererPool();

    // A fresh timeline: the first block plays what it chooses without a cross-fade, and the render
    // threads take the host's scheduling again.
    lastSource = Source::none;
    lastWideMode = -1;
    hostSchedulingKnown = false;

    araPrepared = prepareAraSide (sampleRate, maximumExpectedSamplesPerBlock);
    if (araPrepared)
    {
        mainRenderer.reset();
        mainRendererMode = -1;
        reportLatency (0);
        bypassDelay.prepare (numOutputChannelsForBlock(), 0);
        return;
    }

    const auto values = readEngineValues (rawValues);
    ensureScratch (juce::jmax (1, maximumExpectedSamplesPerBlock));
    rebuildEngine (values.engineMode);
    measureModeLatencies();
    reportLatency (modeLatencies[(size_t) values.engineMode]);

    // The bypass delay holds the longest latency, so that its tap can move there without allocating.
    bypassDelay.reserve (*std::max_element (modeLatencies.begin(), modeLatencies.end()));
    bypassDelay.prepare (numOutputChannelsForBlock(), getReportedLatencySamples());

    // The wide pair exists before the first block.
    if (values.wide)
        timerCallback();
}

void TarnDoublerAudioProcessor::releaseResources()
{
    releaseAraSide();
    araPrepared = false;
    mainRenderer.reset();   // with any stream reset still pending in it
    resetWideRendererPool();
    lastSource = Source::none;
}

void TarnDoublerAudioProcessor::rebuildEngine (int engineMode)
{
    const int inputs = numInputChannelsForBlock();
    const int channels = numEngineChannels();
    const auto values = readEngineValues (rawValues);
    const int maxBlockSize = preparedBlockSize.load();

    // Never two main renderers at once: the old one (and its thread) goes first.
    mainRenderer.reset();
    mainRenderer = std::make_unique<AsyncRenderer> (preparedSampleRate.load(), channels, inputs, engineMode,
                                                    values.intensity, maxBlockSize,
                                                    EngineValueRule::mainSeed (values.variation),
                                                    juce::Thread::Priority::highest);
    handOverControls (*mainRenderer, values.intensity, values.timing, values.width, values.wetOnly);

    // What the new renderer already has, so the next block does not hand it on again.
    mainRendererMode = engineMode;
    appliedVariation = values.variation;
    wideActive = values.wide;
    offlineActive = isBlockingRender();
    mainStreamDelivered = 0;
    mainStreamWarming = false;
}

void TarnDoublerAudioProcessor::measureModeLatencies()
{
    // The main renderer's own for its mode; the others as a renderer for the prepared rate and
    // block size would have them.
    for (int mode = 0; mode < (int) modeLatencies.size(); ++mode)
        modeLatencies[(size_t) mode] = mode == mainRendererMode
                                           ? mainRenderer->getLatencySamples()
                                           : AsyncRenderer::latencyFor (preparedSampleRate.load(), numEngineChannels(),
                                                                        mode, preparedBlockSize.load());
}

void TarnDoublerAudioProcessor::reportLatency (int samples)
{
    reportedLatency.store (samples);
    setLatencySamples (samples);
}

void TarnDoublerAudioProcessor::reportLatencyAndMoveTap (int samples)
{
    reportLatency (samples);
    bypassDelay.moveTap (samples);
}

//==============================================================================
void TarnDoublerAudioProcessor::timerCallback()
{
    const juce::ScopedLock lock (timerCallbackLock);
    if (timerStopped)
        return;

    widePool.freeUnreachableRetired();
    buildWidePairIfStale();
}

void TarnDoublerAudioProcessor::buildWidePairIfStale()
{
    // The generation first: a pool reset after this point makes the pair built below stale.
    const auto generation = widePool.getGeneration();
    const auto values = readEngineValues (rawValues);

    if (! values.wide || widePool.isCurrentFor (values.engineMode))
        return;

    WideRendererPool::BuildSettings settings;
    settings.sampleRate = preparedSampleRate.load();
    settings.blockSize = preparedBlockSize.load();
    settings.engineMode = values.engineMode;
    settings.intensity = values.intensity;
    settings.timing = values.timing;
    settings.variation = values.variation;
    widePool.buildAndPublish (generation, settings);
}

void TarnDoublerAudioProcessor::resetWideRendererPool()
{
    widePool.reset();
}

//==============================================================================
std::optional<std::int64_t> TarnDoublerAudioProcessor::getMainRendererOnsetsKept() const
{
    if (mainRenderer == nullptr)
        return std::nullopt;
    return mainRenderer->getNumOnsetsKept();
}

AsyncRenderer::Dropouts TarnDoublerAudioProcessor::getRendererDropouts() const
{
    const auto pair = widePool.pairFor (mainRendererMode);
    AsyncRenderer::Dropouts sum;
    for (const auto* renderer : { mainRenderer.get(), pair.left, pair.right })
        if (renderer != nullptr)
        {
            const auto dropouts = renderer->getDropouts();
            sum.count += dropouts.count;
            sum.silencedSamples += dropouts.silencedSamples;
        }
    return sum;
}

std::optional<std::array<std::int64_t, 2>> TarnDoublerAudioProcessor::getWidePairOnsetsKept() const
{
    const auto pair = widePool.pairFor (widePool.getPublishedEngineMode());
    if (! pair)
        return std::nullopt;
    return std::array<std::int64_t, 2> { pair.left->getNumOnsetsKept(), pair.right->getNumOnsetsKept() };
}

//==============================================================================
double TarnDoublerAudioProcessor::getTailLengthSeconds() const { return 0.5; }
bool TarnDoublerAudioProcessor::acceptsMidi() const { return false; }
bool TarnDoublerAudioProcessor::producesMidi() const { return false; }
bool TarnDoublerAudioProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* TarnDoublerAudioProcessor::createEditor()
{
    return new TarnDoublerAudioProcessorEditor (*this);
}

bool TarnDoublerAudioProcessor::hasEditor() const { return true; }

// One program with an empty name; selecting or renaming it does nothing.
int TarnDoublerAudioProcessor::getNumPrograms() { return 1; }
int TarnDoublerAudioProcessor::getCurrentProgram() { return 0; }
void TarnDoublerAudioProcessor::setCurrentProgram (int) {}
const juce::String TarnDoublerAudioProcessor::getProgramName (int) { return {}; }
void TarnDoublerAudioProcessor::changeProgramName (int, const juce::String&) {}

//==============================================================================
void TarnDoublerAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // A host can automate a parameter to NaN; the state keeps that parameter's default instead.
    if (const auto xml = parameters.copyState().createXml())
    {
        SavedState::replaceNonFiniteValues (*xml, *this);
        copyXmlToBinary (*xml, destData);
    }
}

void TarnDoublerAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Anything but a whole parameter tree in the framework's wrapper is ignored; a value that is
    // not finite restores its parameter's default.
    if (const auto xml = SavedState::readParameterTree (data, sizeInBytes))
    {
        SavedState::replaceNonFiniteValues (*xml, *this);
        parameters.replaceState (juce::ValueTree::fromXml (*xml));
    }
}

bool TarnDoublerAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();

    return (in == mono && out == mono) || (in == mono && out == stereo) || (in == stereo && out == stereo);
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TarnDoublerAudioProcessor();
}

#pragma once

#include "ara/ProcessorExtension.h"
#include "engine/AsyncRenderer.h"
#include "engine/Engine.h"
#include "engine/LatencyMatchedBypass.h"
#include "processor/EngineValues.h"
#include "processor/WideRendererPool.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

/**
    The plug-in instance the host drives: ten automatable parameters, the saved state, the bus
    layouts, the latency report, and block processing through the main renderer, the wide pair of
    mono renderers or the latency-matched bypass delay.

    Thread: constructed and destroyed on the host's thread (normally the message thread); blocks on
    the host's audio thread; prepare and release on the thread the host calls them from; the 50 Hz
    timer on the message thread; state save and restore on the host's thread.

    Implemented in PluginProcessor.cpp (lifecycle, state, latency, the timer), ParameterLayout.cpp,
    BlockProcessing.cpp, BlockSources.cpp and ProcessorAraSide.cpp.
*/
class TarnDoublerAudioProcessor : public juce::AudioProcessor,
                                  public tarnqv::ara::ProcessorExtension,
                                  public juce::Timer
{
public:
    using Engine = tarnqv::doubler::Engine;
    using AsyncRenderer = tarnqv::doubler::AsyncRenderer;
    using LatencyMatchedBypass = tarnqv::doubler::LatencyMatchedBypass;

    TarnDoublerAudioProcessor();
    ~TarnDoublerAudioProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;

    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    /** Builds the wide pair when `wide` is on and the pair is missing or stale, and frees retired
        pairs that no block can hold any more. Message thread (and the preparing thread). */
    void timerCallback() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    /** The latency last reported to the host, readable from any thread (the framework keeps its
        own copy in a plain int written on the audio thread). */
    int getReportedLatencySamples() const noexcept { return reportedLatency.load(); }

    /** Sample rate of the last prepareToPlay; 44100 before the first. Any thread. */
    double getPreparedSampleRate() const noexcept { return preparedSampleRate.load(); }

    /** Block size of the last prepareToPlay; 512 before the first. Any thread. */
    int getPreparedBlockSize() const noexcept { return preparedBlockSize.load(); }

    /** The parameters as they are now, converted by the engine-value rule. Any thread. */
    tarnqv::doubler::EngineValues currentEngineValues() const noexcept { return readEngineValues (rawValues); }

    /** Whether the instance is bound to an ARA document controller. Any thread. */
    bool isBoundToAra() const noexcept { return isBoundToARA(); }

    /** Copies the parameters into the document's shared ARA state while this instance is bound
        and holds the ARA editor view; does nothing otherwise. The audio thread (each block) and
        the message thread (the editor's timer). */
    void syncAraParametersFromUi();

    /** The host renders ahead of time (prefetch). Counts like the non-realtime flag: block
        processing then waits for renderer output. Any thread, before or between blocks. */
    void setPrefetchProcessing (bool shouldPrefetch) noexcept { prefetchProcessing.store (shouldPrefetch); }
    bool isPrefetchProcessing() const noexcept { return prefetchProcessing.load(); }

    /** The onsets the main renderer's engine has kept since its stream began, for reports such
        as the render tool's; empty without a main renderer. Call between blocks. */
    std::optional<std::int64_t> getMainRendererOnsetsKept() const;

    /** The dropouts (blocks a renderer could not serve in time) of the main renderer and of the
        wide pair for the current engine mode since they were built, each renderer counting its
        own; for reports such as the render tool's. Call between blocks, on their thread. */
    AsyncRenderer::Dropouts getRendererDropouts() const;

    /** The same for the published wide pair's two renderers (left, right); empty while there is
        no pair. Call between blocks. */
    std::optional<std::array<std::int64_t, 2>> getWidePairOnsetsKept() const;

    /** The engine mode the published wide pair was built for; -1 while there is none. Any thread. */
    int getWidePairEngineMode() const noexcept { return widePool.getPublishedEngineMode(); }

    /** Wide renderers replaced and not yet freed. Any thread. */
    int getNumRetiredWideRenderers() const { return widePool.getNumRetiredRenderers(); }

    /** The main renderer, for tests that hold its render thread or read its scheduling; null
        without one. Between blocks. */
    AsyncRenderer* getMainRendererForTesting() const noexcept { return mainRenderer.get(); }

    juce::AudioProcessorValueTreeState parameters;

private:
    using EngineValues = tarnqv::doubler::EngineValues;
    using WideRendererPool = tarnqv::doubler::WideRendererPool;

    void rebuildEngine (int engineMode);
    void resetWideRendererPool();
    void reportLatency (int samples);
    /** Reports a latency in a block and moves the delayed dry's tap there. */
    void reportLatencyAndMoveTap (int samples);
    /** Fills modeLatencies; needs the main renderer. */
    void measureModeLatencies();
    bool isBlockingRender() const noexcept { return isNonRealtime() || isPrefetchProcessing(); }

    /** Builds and publishes the wide pair for the parameters as they are now, unless it is current. */
    void buildWidePairIfStale();

    // Block processing (BlockProcessing.cpp: the steps and the switches; BlockSources.cpp: what
    // a block can play). Every change of what the block plays cross-fades over 64 samples from
    // the source played before, which still renders the block of the change.
    enum class Source
    {
        none,      // nothing yet since prepareToPlay: no cross-fade
        renderer,  // the main renderer, its dropouts filled with the fill
        fill,      // the renderer's own dry share: while it is not ready or its new stream warms up
        bypass,    // the plain delayed dry: the bypass parameter and the host's bypass
        wide,      // the wide path
        wideDry    // wide on without a pair for the engine mode: the delayed dry, silence with wet-only
    };

    /** What one block sees and uses, fixed before any source renders. */
    struct Block
    {
        const EngineValues& values;
        bool blocking;
        int numSamples;
        WideRendererPool::Pair pair;      // for the block's engine mode
    };

    Source chooseSource (const Block& block, bool mainResetDue) const noexcept;
    /** Returns whether the block changes the main renderer's engine mode. */
    bool followEngineMode (const EngineValues& values);
    void applySwitches (const Block& block, bool afterBypass, bool modeChange);
    void followHostScheduling (const Block& block);
    void ensureScratch (int numSamples);
    void captureInput (const juce::AudioBuffer<float>& buffer, int numSamples);
    void pushVariation (const EngineValues& values);
    void followVariation (const EngineValues& values, AsyncRenderer& rightWideRenderer);
    void resetMainStream (const Block& block);
    void applyWideBlockingSwitch (const Block& block);

    void render (Source source, juce::AudioBuffer<float>& out, bool outHoldsInput, const Block& block);
    void renderMain (juce::AudioBuffer<float>& out, bool outHoldsInput, const Block& block);
    void renderFill (juce::AudioBuffer<float>& out, bool outHoldsInput, const Block& block);
    /** Hands the block's controls and the buffer (the block's input) to the main renderer, which
        replaces it with its output; returns whether the hand-off faded any sample (gains: each
        sample's hand-off gain, or null). */
    bool feedMainRenderer (juce::AudioBuffer<float>& buffer, const Block& block, float* gains);
    void computeFill (const EngineValues& values, int numSamples);
    void copyFromScratch (juce::AudioBuffer<float>& out, const juce::AudioBuffer<float>& scratch, int numSamples) const noexcept;
    void processWidePath (juce::AudioBuffer<float>& out, const Block& block);
    void crossFadeFromOutgoing (juce::AudioBuffer<float>& out, int numSamples) const noexcept;
    /** A view of the first numSamples of a scratch buffer (no allocation for up to 32 channels). */
    static juce::AudioBuffer<float> firstSamples (juce::AudioBuffer<float>& buffer, int numSamples);

    int numInputChannelsForBlock() const noexcept { return juce::jmax (1, getTotalNumInputChannels()); }
    int numOutputChannelsForBlock() const noexcept { return juce::jmax (1, getTotalNumOutputChannels()); }
    /** The main renderer's (and the scratch buffers') channel count. */
    int numEngineChannels() const noexcept { return juce::jmax (numInputChannelsForBlock(), numOutputChannelsForBlock()); }

    // The ARA steps (ProcessorAraSide.cpp). prepareAraSide and processAraBlock return true while
    // the instance is bound; processAraBlock first syncs the shared state (editor-view role) and
    // returns true when the playback renderer has written the block.
    bool prepareAraSide (double sampleRate, int maximumBlockSize);
    void releaseAraSide();
    bool processAraBlock (juce::AudioBuffer<float>& buffer, const EngineValues& values);

    tarnqv::doubler::RawParameterValues rawValues;

    std::unique_ptr<AsyncRenderer> mainRenderer;
    WideRendererPool widePool;
    LatencyMatchedBypass bypassDelay;

    // Applied state: touched only by block processing and by preparation, which the host never
    // runs at the same time.
    bool wasBypassed = false;   // the previous block took the bypass path or the host's bypass
    int mainRendererMode = -1;
    int appliedVariation = -1;
    bool wideActive = false;
    bool offlineActive = false;

    // What the last block played, and the engine mode of the wide pair it used.
    Source lastSource = Source::none;
    int lastWideMode = -1;

    // The reported latency of each engine mode, measured whenever a main renderer is built from
    // nothing, so that a mode change reports its latency in the block that sees it without
    // building anything.
    std::array<int, 3> modeLatencies {};

    // Samples handed to the main renderer's stream since it started. A stream started by a
    // stream reset or a rebuild in a block plays the fill until it has delivered the latency;
    // one built by prepareToPlay starts with the host's timeline.
    std::int64_t mainStreamDelivered = 0;
    bool mainStreamWarming = false;

    // Real-time priority handed to the render threads (0: normal scheduling), from the host's
    // audio thread as found at the first block after prepareToPlay and at each switch of blocking.
    int renderPriority = 0;
    bool hostSchedulingKnown = false;
    bool hostSchedulingBlocking = false;

    // Scratch buffers: the block's input and delayed dry on every engine channel, the wide pair's
    // blocks, the fill, the outgoing source's block, and the hand-off's gains.
    juce::AudioBuffer<float> inputCopy, dryCopy, wideLeftBuffer, wideRightBuffer, fillBuffer, outgoingBuffer;
    std::vector<float> handOffGains;

    bool araPrepared = false;
    std::atomic<double> preparedSampleRate { 44100.0 };
    std::atomic<int> preparedBlockSize { 512 };
    std::atomic<int> reportedLatency { 0 };
    std::atomic<bool> prefetchProcessing { false };

    // Held by the timer callback for its whole body, so that the destructor can wait for a
    // callback that is still running after stopTimer.
    juce::CriticalSection timerCallbackLock;
    bool timerStopped = false; // guarded by timerCallbackLock

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TarnDoublerAudioProcessor)
};

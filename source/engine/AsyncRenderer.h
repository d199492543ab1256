#pragma once

#include "engine/Engine.h"
#include "engine/LatencyMatchedBypass.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <memory>

namespace tarnqv::doubler
{

/**
    Runs one Engine on a thread of its own, ahead of the thread that feeds it, behind two
    lock-free audio FIFOs. Its output stream is prefillSamples of silence followed by the
    engine's output for the input stream.

    STAND-IN: this placeholder keeps the public interface and the latency; it renders
    synchronously inside processFromHost. It is replaced by the real renderer.

    Thread: built and destroyed on the owner's thread; processFromHost, requestStreamReset and
    resetStreamAndWait on the owner's (audio) thread; run() on its own render thread.
*/
class AsyncRenderer : public juce::Thread
{
public:
    AsyncRenderer (double sampleRate, int numChannels, int numInputChannels, int engineMode,
                   double intensity, int blockSize, std::uint32_t seed,
                   juce::Thread::Priority priority);
    ~AsyncRenderer() override;

    /** Writes the block into the input FIFO and replaces it with as many output samples. */
    void processFromHost (juce::AudioBuffer<float>& buffer, bool forceBlocking);

    void requestStreamReset();
    bool resetStreamAndWait (int timeoutMs);

    /** True while no stream reset is pending: the owner may hand blocks over. */
    bool resetDone() const noexcept { return ready.load(); }

    // Fixed at construction.
    double getSampleRate() const noexcept { return sampleRate; }
    int getNumChannels() const noexcept { return numChannels; }
    int getEngineMode() const noexcept { return engineMode; }
    int getPrefillSamples() const noexcept { return prefillSamples; }
    /** prefillSamples + stretcher latency + base delay in whole samples: the reported latency. */
    int getLatencySamples() const noexcept { return latencySamples; }

    // Control values: stored by the owner without a lock, read by the render thread once per
    // 256-sample chunk. After storing requestedSeed the owner notifies the thread.
    std::atomic<float> intensity { 1.0f };
    std::atomic<float> timing { 0.0f };
    std::atomic<float> width { 1.0f };
    std::atomic<bool> wetOnly { false };
    std::atomic<std::uint32_t> requestedSeed { kDefaultVariationSeed };

private:
    void run() override {}

    double sampleRate;
    int numChannels;
    int numInputChannels;
    int engineMode;
    int prefillSamples;
    int latencySamples = 0;
    std::unique_ptr<Engine> engine;
    LatencyMatchedBypass prefillDelay;
    std::atomic<bool> ready { true };
};

} // namespace tarnqv::doubler

#pragma once

#include "engine/Engine.h"
#include "engine/LatencyMatchedBypass.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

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
    /**
        A multichannel single-producer, single-consumer ring of float samples without locks. It
        holds at most capacity - 1 samples per channel.

        Thread: one writing thread and one reading thread; reset() only while neither end is in use.
    */
    class AudioFifo
    {
    public:
        /** numChannels is raised to at least 1; the rings start filled with 0. */
        AudioFifo (int numChannels, int capacity);

        /** Writes min(numSamples, free space) samples from startSample on; returns the count.
            FIFO channel i takes source channel min(i, s - 1), where s = numSourceChannels when
            0 < numSourceChannels < the source's channels, else all of the source's channels. A
            source without channels writes silence. */
        int write (const juce::AudioBuffer<float>& source, int startSample, int numSamples,
                   int numSourceChannels) noexcept;

        /** Reads min(numSamples, ready) samples into the destination from startSample on; returns
            the count. Destination channel i takes FIFO channel min(i, numChannels - 1); samples
            beyond those read are left as they were. A destination without channels only takes
            the samples out. */
        int read (juce::AudioBuffer<float>& destination, int startSample, int numSamples) noexcept;

        /** Writes min(numSamples, free space) zeros to every channel; returns the count. */
        int writeSilence (int numSamples) noexcept;

        /** Takes min(numSamples, ready) samples out without copying them; returns the count. */
        int discard (int numSamples) noexcept;

        /** Empties the FIFO. */
        void reset() noexcept;

        int getNumReady() const noexcept { return fifo.getNumReady(); }
        int getFreeSpace() const noexcept { return fifo.getFreeSpace(); }
        int getNumChannels() const noexcept { return numChannels; }
        int getCapacity() const noexcept { return capacity; }

    private:
        int numChannels;
        int capacity;
        juce::AbstractFifo fifo;
        std::vector<std::vector<float>> channelData;
    };

    static constexpr int fifoCapacity = 262144;         // per channel, for both FIFOs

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

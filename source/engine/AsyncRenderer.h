#pragma once

#include "engine/Engine.h"
#include "engine/OfflineDetector.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace tarnqv::doubler
{

/**
    Runs one Engine on a render thread of its own ("TarnDoubler renderer"), ahead of the thread
    that feeds it, behind two lock-free audio FIFOs. Its output stream is prefillSamples of
    silence followed by the engine's output for the input stream, sample for sample; the owner's
    blocks go in and come out through processFromHost. Blocks the owner asks to block on (offline
    rendering) are rendered on the owner's thread itself, through the same FIFOs and in the same
    chunks, so the stream is the same wherever it was rendered.

    Everything the render thread touches (the thread object, the engine, the FIFOs, the control
    values) lives in one inner object. If the thread does not stop when the renderer is destroyed,
    that object is parked for the rest of the process instead of being freed under the thread.

    Thread: built and destroyed on the owner's thread (the preparing, audio or message thread);
    processFromHost, requestStreamReset and resetStreamAndWait on the owner's (audio) thread; the
    control values are stored by the owner and read by the render thread.

    Implemented in AsyncRenderer.cpp and HostHandOff.cpp (the owner's side of a block); the nested
    AudioFifo and RenderThread in AudioFifo.cpp and RenderThread.cpp.
*/
class AsyncRenderer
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

    static constexpr int chunkSamples = 256;            // the render thread's unit of work
    static constexpr int fifoCapacity = 262144;         // per channel, for both FIFOs
    static constexpr int maxPrefillSamples = 8192;
    static constexpr int maxFadeSamples = 64;           // dropout fade-out and fade-in
    static constexpr int maxWaitMs = 5000;              // waiting per blocking host block
    static constexpr int stopTimeoutMs = 2000;

    /** Builds the engine, the FIFOs and the prefill on the calling thread, then starts the
        render thread with the given priority. blockSize is the largest block the owner hands
        over; it sets prefillSamples = min(4 x max(blockSize, 256), 8192). */
    AsyncRenderer (double sampleRate, int numChannels, int numInputChannels, int engineMode,
                   double intensity, int blockSize, std::uint32_t seed,
                   juce::Thread::Priority priority);

    /** Stops the render thread, waiting at most 2000 ms; a thread that does not stop is left
        running with everything it uses (and logged once). */
    ~AsyncRenderer();

    AsyncRenderer (const AsyncRenderer&) = delete;
    AsyncRenderer& operator= (const AsyncRenderer&) = delete;

    /** Writes the block into the input FIFO and replaces every channel of it with as many samples
        of the output stream. With forceBlocking the calling thread renders the chunks itself:
        those the block needs and every chunk its input completed, with the control values stored
        for this block, so blocking renders are reproducible; it waits (at most maxWaitMs) only
        for a chunk the render thread is in the middle of. Without it, the call waits for the
        render thread, sleeping on its per-chunk signal for at most maxWaitMs in all, only when
        the calls have been found to arrive much faster than real time. A block the output stream
        cannot serve in time ends in a short fade and silence, and the missing samples are dropped
        from the stream later (the render thread renders that far ahead), so the timeline never
        moves. Only while resetDone(). */
    void processFromHost (juce::AudioBuffer<float>& buffer, bool forceBlocking);

    /** The same, with the call's time on the high-resolution millisecond counter given and the
        waiting of a blocking call limited to waitLimitMs in all. */
    void processFromHost (juce::AudioBuffer<float>& buffer, bool forceBlocking, double nowMs,
                          double waitLimitMs = maxWaitMs);

    /** The same, also reporting the gain the hand-off gave each sample: 1 where the output stream
        served it, the fade-in or fade-out gain, 0 where it is silent. gains holds the buffer's
        sample count (nullptr: not reported). Returns whether any gain is below 1, so that the
        owner can fill the complement. */
    bool processFromHost (juce::AudioBuffer<float>& buffer, bool forceBlocking, double nowMs,
                          float* gains, double waitLimitMs = maxWaitMs);

    /** A block of a real-time owner that renders ahead and may wait for the render thread (never
        render itself, nor take a lock) for at most waitLimitMs: as a blocking call, sleeping on
        the render thread's signal until the block is served and every chunk its input completed
        is rendered, or the limit has passed. */
    void catchUpFromHost (juce::AudioBuffer<float>& buffer, double nowMs, double waitLimitMs);

    /** Asks the render thread for a fresh stream (empty FIFOs, a new engine with the requested
        seed and intensity, the prefill); the renderer is not ready until it has been served. */
    void requestStreamReset();

    /** The same, with the new stream's engine built for another engine mode (on the render
        thread: nothing is built here). Requests made before it is served coalesce: the stream
        served carries the mode and seed requested last. */
    void requestStreamReset (int newEngineMode);

    /** requestStreamReset, then sleeps on the render thread's signal until the reset is served
        or timeoutMs have passed. Returns resetDone(). */
    bool resetStreamAndWait (int timeoutMs);

    /** True while no stream reset is pending: the owner may hand blocks over. */
    bool resetDone() const noexcept;

    /** Wakes the render thread (after a store of requestedSeed). */
    void notify() const;

    /** Gives the render thread real-time (SCHED_FIFO) scheduling at this priority, or normal
        scheduling for 0; the thread applies it at its next pass and keeps normal scheduling when
        the system refuses. Only a change is handed on. Owner's thread. */
    void setRealtimePriority (int priority);

    /** The real-time (SCHED_FIFO or SCHED_RR) priority of the calling thread; 0 when it runs
        with normal scheduling (or where there is no POSIX scheduling). */
    static int realtimePriorityOfCallingThread() noexcept;

    /** Blocks the output stream could not serve in time: how many dropouts began, and the
        samples they silenced, since construction. */
    struct Dropouts
    {
        std::int64_t count = 0;
        std::int64_t silencedSamples = 0;
    };

    /** The dropouts so far. Owner's thread. */
    Dropouts getDropouts() const noexcept { return dropouts; }

    /** Onsets the engine has kept since the stream began, as of the last rendered chunk. Any
        thread. */
    std::int64_t getNumOnsetsKept() const noexcept;

    /** Forgets the hand-off's timing statistics, and with them a finding of offline use, as a
        forced call does: for an owner that has just handed over a burst of blocks much faster
        than real time while the host itself renders in real time. Owner's thread. */
    void clearTimingStatistics() noexcept { offlineDetector.clear(); }

    // Fixed at construction.
    double getSampleRate() const noexcept { return sampleRate; }
    int getNumChannels() const noexcept { return numChannels; }
    int getNumInputChannels() const noexcept { return numInputChannels; }
    int getPrefillSamples() const noexcept { return prefillSamples; }

    /** The engine mode last requested (at construction or with a stream reset). Owner's thread. */
    int getEngineMode() const noexcept { return engineMode; }
    /** prefillSamples + stretcher latency + base delay in whole samples, of the stream served
        last: the reported latency. Any thread. */
    int getLatencySamples() const noexcept;

    /** The latency a renderer built with these arguments reports, without building one (for
        "UNI B" a stretcher is configured to ask it: allocates). */
    static int latencyFor (double sampleRate, int numChannels, int engineMode, int blockSize);

    //==============================================================================================
    // Test hooks.

    struct HandOffState
    {
        std::int64_t owedSamples;
        bool fadeInPending;
        bool offlineDetected;
        int inputReady;
        int outputReady;
    };

    /** The hand-off's state and the two FIFO levels; call it on the owner's thread. */
    HandOffState getHandOffStateForTesting() const noexcept;

    /** Waits until the render thread sleeps with nothing it could do; false after timeoutMs. */
    bool waitUntilIdleForTesting (int timeoutMs) const;

    /** Arms one stall: the render thread's next chunk or stream reset holds, as if stuck in the
        engine and deaf to exit requests, until released or maxDurationMs after it began. Arming
        twice holds two in a row. */
    void stallRenderThreadForTesting (double maxDurationMs) noexcept;
    /** Ends the stall under way, or the next one when none is. */
    void releaseRenderThreadForTesting() noexcept;
    /** Stalls the render thread has begun since construction. */
    int getNumStallsBegunForTesting() const noexcept;

    /** From now on, adds the CPU time of every engine call (on whichever thread renders the
        chunk, by that thread's CPU clock) to a sum in seconds; 0 where unknown. For benchmarks. */
    void countEngineCpuForTesting() noexcept;
    double getEngineCpuSecondsForTesting() const noexcept;

    /** The render thread's scheduling policy (SCHED_OTHER, SCHED_FIFO, ...) and whether the
        system refused the last priority asked for; -1 where there is no POSIX scheduling. */
    int getSchedulingPolicyForTesting() const;
    bool wasSchedulingRefusedForTesting() const noexcept;

    /** Parked render threads (of destroyed renderers) that are still running. */
    static int getNumParkedThreadsRunningForTesting();

private:
    class RenderThread;

    const double sampleRate;
    const int numChannels;
    const int numInputChannels;
    int engineMode;
    const int prefillSamples;
    std::unique_ptr<RenderThread> renderThread;

public:
    // Control values: atomic values inside the render thread's object, stored by the owner
    // without a lock and read by the render thread once per 256-sample chunk and at a stream
    // reset. After a store of requestedSeed the owner calls notify().
    std::atomic<float>& intensity;              // 0 to 2
    std::atomic<float>& timing;                 // -1 to 1
    std::atomic<float>& width;                  // 0 to 1
    std::atomic<bool>& wetOnly;
    std::atomic<std::uint32_t>& requestedSeed;

private:
    // Host hand-off state, owner's thread only.
    enum class Waiting
    {
        whenFoundOffline,   // real time: waits only once the calls are found to come much faster
        rendersHere,        // blocking: the calling thread renders the chunks itself
        forRenderThread     // a real-time catch-up: blocking, but waiting for the render thread
    };

    bool handOffBlock (juce::AudioBuffer<float>& buffer, Waiting waiting, double nowMs, float* gains,
                       double waitLimitMs);
    bool handOver (juce::AudioBuffer<float>& buffer, int start, int length, bool blocking, bool rendersHere,
                   double waitDeadlineMs, float* gains) noexcept;
    void setOwnerRenders (bool rendersHere) noexcept;
    int payDebt() noexcept;   // returns the samples dropped
    void countDropout (int silencedSamples) noexcept;
    bool decideBlocking (int numSamples, bool forceBlocking, double nowMs) noexcept;
    void waitForRenderableChunks (double deadlineMs) noexcept;
    /** Sleeps until the render thread signals a chunk or a reset, at most 1 ms; false, without
        sleeping, once the deadline (high-resolution milliseconds) has passed. */
    bool waitForRenderThread (double deadlineMs) noexcept;
    /** Publishes the level the output FIFO is filled up to: the prefill plus the debt. */
    void publishFillTarget() noexcept;
    /** publishFillTarget, then wakes the render thread unless the owner renders itself. */
    void wakeRenderThread() noexcept;

    OfflineDetector offlineDetector;
    std::atomic<bool> statsResetRequested { false }; // raised by reset requests, taken by the hand-off
    std::int64_t owedSamples = 0;               // output samples still to be dropped
    bool fadeInPending = false;                 // the next complete block fades in
    Dropouts dropouts;
    std::int64_t streamSamplesWritten = 0;      // into the input FIFO since the stream began
    std::int64_t streamSamplesTaken = 0;        // read or dropped from the output FIFO since then
};

} // namespace tarnqv::doubler

#pragma once

// The render thread's object of an AsyncRenderer: included only by the renderer's own sources.

#include "engine/AsyncRenderer.h"

#include <mutex>

namespace tarnqv::doubler
{

/**
    The render thread with everything it touches: the engine, both FIFOs, the work buffer, the
    control values and the stream-reset generations. It moves the input through the engine in
    chunks of exactly 256 samples while the output FIFO holds at most fillTarget - 256, so the
    output FIFO stays at the prefill plus what the owner still has to drop, and serves stream
    resets with a new engine. Each chunk it renders and each served reset signals chunkDone.

    While the owner renders blocking (ownerRenders), the owner renders the chunks itself with the
    same code, so a blocking block needs neither a wake-up nor a wait; the thread then renders
    nothing and only serves resets. engineLock is held by whichever thread renders a chunk or
    serves a reset, and hands the engine and the FIFOs' render ends from one thread to the other.

    Thread: built and (once stopped) destroyed on the owner's thread; run() on the render thread;
    the FIFOs' other ends, the control values and requestedGeneration on the owner's thread;
    renderChunkIfPossible on either, under engineLock.
*/
class AsyncRenderer::RenderThread final : public juce::Thread
{
public:
    struct Settings
    {
        double sampleRate;
        int numChannels;
        int engineMode;      // of the first engine; a stream reset may carry another
        int prefillSamples;
    };

    /** Builds the engine, the FIFOs, the work buffer and the prefill; does not start the thread. */
    RenderThread (const Settings&, double initialIntensity, std::uint32_t seed);
    ~RenderThread() override;

    /** Asks the thread to exit and waits up to timeoutMs; true when it has stopped. */
    bool stop (int timeoutMs);

    /** Keeps a thread that would not stop, with all it uses, until the process ends. */
    static void park (std::unique_ptr<RenderThread>);
    static int getNumParkedThreadsRunning();

    bool isIdleWithNothingToDo() const noexcept;

    /** Renders one chunk from the input FIFO into the output FIFO if one can be rendered now;
        false when none can. Only while holding engineLock. */
    bool renderChunkIfPossible() { return canRenderChunk() && renderChunk(); }

    const Settings settings;

private:
    std::unique_ptr<Engine> engine;
    std::uint32_t engineSeed;    // the seed the engine uses now; render thread only

public:
    // prefill + the stretcher latency + base delay samples of the engine in use, stored by
    // installEngine.
    std::atomic<int> latencySamples;

    AudioFifo inputFifo;         // owner writes, render thread reads
    AudioFifo outputFifo;        // render thread writes, owner reads

    std::atomic<float> intensity;
    std::atomic<float> timing { 0.0f };
    std::atomic<float> width { 1.0f };
    std::atomic<bool> wetOnly { false };
    std::atomic<std::uint32_t> requestedSeed;
    std::atomic<int> requestedMode;   // the engine mode a stream reset builds its engine for

    // The output FIFO level the thread fills up to: prefillSamples plus the samples the owner
    // owes (it drops that many before it reads again), at most the FIFO's capacity - 1. Stored
    // by the owner whenever its debt changes, before it notifies the thread.
    std::atomic<int> fillTarget;

    // Signalled after every served reset and after each chunk that brings chunksRendered to at
    // least wakeOwnerAtChunk, so that a blocking owner sleeps until there is something new
    // instead of polling, and is not woken for chunks it does not need. The owner stores
    // wakeOwnerAtChunk before it checks what it waits for; the thread loads it after counting a
    // chunk (both sequentially consistent), so one of the two always sees the other.
    juce::WaitableEvent chunkDone;
    std::atomic<std::int64_t> wakeOwnerAtChunk { 0 };

    // A reset is pending while the generations differ. The owner raises requestedGeneration; the
    // render thread loads it (acquire) before it reads the seed and intensity, serves, and stores
    // it as served (release) once the FIFOs, the new engine and the prefill are complete.
    std::atomic<std::uint64_t> requestedGeneration { 0 };
    std::atomic<std::uint64_t> servedGeneration { 0 };

    // Chunks rendered since the stream began (release after each chunk's output is written), and
    // the onsets its engine has kept, for the owner to read.
    std::atomic<std::int64_t> chunksRendered { 0 };
    std::atomic<std::int64_t> onsetsKept { 0 };

    // Real-time priority the owner wants for this thread (SCHED_FIFO), 0 for normal scheduling;
    // the thread applies it itself at its next pass; schedulingRefused: the system said no.
    std::atomic<int> wantedPriority { 0 };
    std::atomic<bool> schedulingRefused { false };

    // Held while a chunk is rendered or a reset is served. The render thread only tries it for
    // chunks; the owner takes it for a blocking block it renders itself, sleeping on chunkDone
    // (at most its time limit) while the thread finishes a chunk, and signalled when it has.
    std::mutex engineLock;

    // Raised by the owner for its blocking blocks, which it renders itself; cleared, with a
    // notify, by its first block that is not blocking. The thread renders no chunk while it is up.
    std::atomic<bool> ownerRenders { false };

    // Benchmark hook: while engineCpuCounted, the CPU time of each engine call (on whichever
    // thread rendered the chunk) is added to engineCpuSeconds, under engineLock.
    std::atomic<bool> engineCpuCounted { false };
    std::atomic<double> engineCpuSeconds { 0.0 };

    // Test hook: armed stalls, each taken by one chunk or reset.
    std::atomic<int> stallsArmed { 0 };
    std::atomic<double> stallMaxMs { 0.0 };
    std::atomic<bool> stallReleased { false };
    std::atomic<int> stallsBegun { 0 };

private:
    struct ParkedThreads;
    static ParkedThreads& parkedThreads();

    void run() override;

    /** True when a chunk can be rendered now: 256 input samples are ready and the output FIFO is
        below fillTarget - 256. Called by the thread holding engineLock. */
    bool canRenderChunk() const noexcept;

    /** Renders one chunk from the input FIFO into the output FIFO. Only after canRenderChunk(),
        and only while holding engineLock. */
    bool renderChunk();
    void serveStreamResetIfRequested();
    /** Puts an engine built for seed in use and stores its latencySamples; the old engine goes.
        In the constructor, and on the render thread under engineLock. */
    void installEngine (std::unique_ptr<Engine>, std::uint32_t seed);
    bool renderAvailableChunks();
    void waitForNotification();
    void holdWhileStalled() noexcept;
    void applyWantedScheduling() noexcept;

    juce::AudioBuffer<float> workBuffer;
    std::atomic<bool> idle { false };
    int appliedPriority = 0;     // render thread only
};

} // namespace tarnqv::doubler

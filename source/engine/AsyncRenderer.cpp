/*
 * Holds the owner's side of the renderer except for the passing of audio blocks: it starts and
 * ends the render thread and hands it requests through atomics inside the shared RenderThread
 * object. A stream reset works by two generation counters: a request raises one, the render thread
 * stores what it has served in the other, and the stream is ready while they are equal. The
 * hand-off counters are plain members, so a reset has to be requested on the thread that hands
 * blocks over. Requests end with a wake-up, because the render thread may be asleep.
 */
#include "engine/AsyncRenderer.h"

#include "engine/RenderThread.h"

#include <algorithm>

#if ! JUCE_WINDOWS
 #include <pthread.h>
 #include <sched.h>
#endif

namespace tarnqv::doubler
{

namespace
{
// The block size is limited before the multiplication, which is what keeps a huge value from
// overflowing. 64 is raised to 256 and gives 1024, 512 gives 2048, and 4000 is cut to 2048 and
// gives 8192.
int prefillFor (int blockSize)
{
    // min(4 x max(blockSize, 256), 8192), without overflow for any int.
    return 4 * std::min (std::max (blockSize, AsyncRenderer::chunkSamples),
                         AsyncRenderer::maxPrefillSamples / 4);
}

struct ThreadScheduling
{
    int policy = -1;           // SCHED_OTHER, SCHED_FIFO, ...; -1 where unknown
    int realtimePriority = 0;  // at least 1 under SCHED_FIFO or SCHED_RR, otherwise 0
};

// A thread's scheduling, as the system reports it; unknown where there is no POSIX scheduling.
ThreadScheduling schedulingOf ([[maybe_unused]] juce::Thread::ThreadID thread) noexcept
{
   #if JUCE_WINDOWS
    return {};
   #else
    int policy = -1;
    sched_param param {};
    if (pthread_getschedparam ((pthread_t) thread, &policy, &param) != 0)
        return {};
    const bool realtime = policy == SCHED_FIFO || policy == SCHED_RR;
    // The floor of 1 keeps 0 free to mean normal scheduling, whatever priority the system reports.
    return { policy, realtime ? std::max (1, param.sched_priority) : 0 };
   #endif
}
} // namespace

// The member order matters: the settings for the render thread are read from members initialised
// before it, and the control references bind to atomics inside its object, so they may be used
// only while that object lives.
AsyncRenderer::AsyncRenderer (double rate, int channels, int inputChannels, int mode,
                              double initialIntensity, int blockSize, std::uint32_t seed,
                              juce::Thread::Priority priority)
    : sampleRate (rate),
      numChannels (std::max (1, channels)),
      numInputChannels (std::max (1, inputChannels)),
      engineMode (mode),
      prefillSamples (prefillFor (blockSize)),
      renderThread (std::make_unique<RenderThread> (
          RenderThread::Settings { sampleRate, numChannels, engineMode, prefillSamples },
          initialIntensity, seed)),
      intensity (renderThread->intensity),
      timing (renderThread->timing),
      width (renderThread->width),
      wetOnly (renderThread->wetOnly),
      requestedSeed (renderThread->requestedSeed)
{
    // Started in the body, when the members are initialised and the references are bound.
    renderThread->startThread (priority);
}

AsyncRenderer::~AsyncRenderer()
{
    // When stop gives up, ownership moves to the parking place, so the unique_ptr frees nothing
    // that the running thread still uses.
    if (! renderThread->stop (stopTimeoutMs))
        RenderThread::park (std::move (renderThread));
}

int AsyncRenderer::latencyFor (double rate, int channels, int mode, int blockSize)
{
    // Uses the same prefill formula and the same floor of one channel as the constructor, so the
    // sum can be known before a renderer exists.
    return prefillFor (blockSize) + Engine::stretcherLatencyFor (rate, std::max (1, channels), mode)
           + Engine::baseDelaySamplesFor (rate, mode);
}

int AsyncRenderer::getLatencySamples() const noexcept
{
    return renderThread->latencySamples.load();
}

void AsyncRenderer::requestStreamReset (int newEngineMode)
{
    // Stored before the generation is raised, so the reset that serves it builds for this mode.
    engineMode = newEngineMode;
    renderThread->requestedMode.store (newEngineMode);
    requestStreamReset();
}

void AsyncRenderer::setRealtimePriority (int priority)
{
    // A negative priority counts as 0, which asks for normal scheduling.
    priority = std::max (0, priority);
    auto& wanted = renderThread->wantedPriority;
    // Comparing first avoids waking the thread for an unchanged value. The load and the store are
    // separate steps, which is enough with the owner as the one writer. Relaxed order suffices
    // because no other data is published with the number.
    if (wanted.load (std::memory_order_relaxed) != priority)
    {
        wanted.store (priority, std::memory_order_relaxed);
        renderThread->notify();
    }
}

int AsyncRenderer::realtimePriorityOfCallingThread() noexcept
{
    return schedulingOf (juce::Thread::getCurrentThreadId()).realtimePriority;
}

void AsyncRenderer::requestStreamReset()
{
    // Debt and sample counts describe the stream being given up; carried over, they would drop
    // samples from the new one.
    owedSamples = 0;
    streamSamplesWritten = 0;
    streamSamplesTaken = 0;
    statsResetRequested.store (true);
    // Comes after the debt is zeroed, so the published level is the prefill alone, and before the
    // generation is raised.
    publishFillTarget();
    renderThread->requestedGeneration.fetch_add (1, std::memory_order_acq_rel);
    renderThread->notify();
}

bool AsyncRenderer::resetStreamAndWait (int timeoutMs)
{
    requestStreamReset();

    const double deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    // Each wait lasts at most 1 ms and fails once the deadline has passed, so a missed signal
    // delays the next check only briefly.
    while (! resetDone() && waitForRenderThread (deadline))
    {
    }

    // Checked once more, since the reset may have been served between the last check and the
    // deadline.
    return resetDone();
}

bool AsyncRenderer::resetDone() const noexcept
{
    // The served generation is stored after the reset is complete: seeing it (acquire) makes the
    // emptied FIFOs, the new engine and the prefill visible.
    return renderThread->servedGeneration.load (std::memory_order_acquire)
           == renderThread->requestedGeneration.load (std::memory_order_acquire);
}

void AsyncRenderer::notify() const
{
    renderThread->notify();
}

std::int64_t AsyncRenderer::getNumOnsetsKept() const noexcept
{
    return renderThread->onsetsKept.load (std::memory_order_relaxed);
}

//==================================================================================================
AsyncRenderer::HandOffState AsyncRenderer::getHandOffStateForTesting() const noexcept
{
    return { owedSamples, fadeInPending, offlineDetector.isOfflineDetected(),
             renderThread->inputFifo.getNumReady(), renderThread->outputFifo.getNumReady() };
}

bool AsyncRenderer::waitUntilIdleForTesting (int timeoutMs) const
{
    const double deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (! renderThread->isIdleWithNothingToDo())
    {
        if (juce::Time::getMillisecondCounterHiRes() >= deadline)
            return false;
        juce::Thread::sleep (1);
    }
    return true;
}

void AsyncRenderer::stallRenderThreadForTesting (double maxDurationMs) noexcept
{
    // A release left over from an earlier stall would end the new one at once, so it is cleared,
    // and the duration set, before the stall is armed.
    renderThread->stallReleased.store (false);
    renderThread->stallMaxMs.store (maxDurationMs);
    renderThread->stallsArmed.fetch_add (1);
    renderThread->notify();
}

void AsyncRenderer::releaseRenderThreadForTesting() noexcept
{
    renderThread->stallReleased.store (true);
}

int AsyncRenderer::getNumStallsBegunForTesting() const noexcept
{
    return renderThread->stallsBegun.load();
}

int AsyncRenderer::getSchedulingPolicyForTesting() const
{
    return schedulingOf (renderThread->getThreadId()).policy;
}

void AsyncRenderer::countEngineCpuForTesting() noexcept
{
    renderThread->engineCpuCounted.store (true);
}

double AsyncRenderer::getEngineCpuSecondsForTesting() const noexcept
{
    return renderThread->engineCpuSeconds.load();
}

bool AsyncRenderer::wasSchedulingRefusedForTesting() const noexcept
{
    return renderThread->schedulingRefused.load();
}

int AsyncRenderer::getNumParkedThreadsRunningForTesting()
{
    return RenderThread::getNumParkedThreadsRunning();
}

} // namespace tarnqv::doubler

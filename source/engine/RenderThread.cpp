/*
 * Turns input FIFO samples into output FIFO samples one chunk at a time, on a background thread
 * that sleeps when it has nothing to do. Each pass of its loop applies the wanted scheduling,
 * serves a pending stream reset, then renders chunks while input, fill target and free space
 * allow. The owner can take over rendering: engineLock keeps the two apart, and ownerRenders makes
 * this thread give way between chunks. chunkDone wakes an owner waiting for progress.
 */
#include "engine/RenderThread.h"

#include <algorithm>
#include <mutex>

#if ! JUCE_WINDOWS
 #include <pthread.h>
 #include <sched.h>
 #include <time.h>
#endif

namespace tarnqv::doubler
{

namespace
{
// The calling thread's CPU time in seconds; 0 where unknown.
double callingThreadCpuSeconds() noexcept
{
   #if JUCE_WINDOWS
    return 0.0;
   #else
    timespec t {};
    if (clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t) != 0)
        return 0.0;
    return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
   #endif
}
} // namespace

// Render threads that would not stop, kept with everything they use until the process ends.
// Deliberately never destroyed: a static container's destructor would free them at exit.
struct AsyncRenderer::RenderThread::ParkedThreads
{
    std::mutex lock;
    std::vector<std::unique_ptr<RenderThread>> threads;
    bool logged = false;
};

AsyncRenderer::RenderThread::ParkedThreads& AsyncRenderer::RenderThread::parkedThreads()
{
    static auto* parked = new ParkedThreads();
    return *parked;
}

AsyncRenderer::RenderThread::RenderThread (const Settings& s, double initialIntensity,
                                           std::uint32_t seed)
    : juce::Thread ("TarnDoubler renderer"),
      settings (s),
      inputFifo (s.numChannels, fifoCapacity),
      outputFifo (s.numChannels, fifoCapacity),
      intensity ((float) std::max (std::min (initialIntensity, 2.0), 0.0)),
      requestedSeed (seed),
      requestedMode (s.engineMode),
      fillTarget (s.prefillSamples),
      workBuffer (s.numChannels, chunkSamples)
{
    installEngine (std::make_unique<Engine> (s.sampleRate, s.numChannels, s.engineMode,
                                             initialIntensity, seed), seed);
    // Starts the output at its fill target, so while that target stands the first chunk is
    // rendered only after chunkSamples have been taken.
    outputFifo.writeSilence (settings.prefillSamples);
}

AsyncRenderer::RenderThread::~RenderThread()
{
    // Only a stopped thread is ever destroyed; one that would not stop is parked instead.
    jassert (! isThreadRunning());
}

bool AsyncRenderer::RenderThread::stop (int timeoutMs)
{
    // The flag is set before the wake-up; a thread woken first could find no exit request and go
    // back to waiting without end.
    signalThreadShouldExit();
    notify();
    return waitForThreadToExit (timeoutMs);
}

void AsyncRenderer::RenderThread::park (std::unique_ptr<RenderThread> thread)
{
    auto& parked = parkedThreads();
    const std::lock_guard<std::mutex> guard (parked.lock);

    if (! parked.logged)
    {
        parked.logged = true;
        juce::Logger::writeToLog ("TarnDoubler renderer: a render thread did not stop within "
                                  + juce::String (stopTimeoutMs)
                                  + " ms; it is left running until the process ends");
    }

    parked.threads.push_back (std::move (thread));
}

int AsyncRenderer::RenderThread::getNumParkedThreadsRunning()
{
    auto& parked = parkedThreads();
    const std::lock_guard<std::mutex> guard (parked.lock);
    return (int) std::count_if (parked.threads.begin(), parked.threads.end(),
                                [] (const auto& t) { return t->isThreadRunning(); });
}

//==================================================================================================
void AsyncRenderer::RenderThread::run()
{
    while (! threadShouldExit())
    {
        applyWantedScheduling();
        serveStreamResetIfRequested();
        if (threadShouldExit())
            return;

        // After rendering, the loop runs again at once, so a reset or priority change made
        // meanwhile is served before the thread sleeps.
        if (! renderAvailableChunks())
            waitForNotification();
    }
}

bool AsyncRenderer::RenderThread::renderAvailableChunks()
{
    // The owner holds the lock only while it renders a blocking block itself.
    bool renderedAny = false;
    {
        // Does not wait for the lock: if the owner has it, nothing is rendered and the thread
        // sleeps until notified.
        const std::unique_lock<std::mutex> lock (engineLock, std::try_to_lock);
        while (lock.owns_lock() && ! ownerRenders.load() && canRenderChunk() && ! threadShouldExit())
        {
            // A stall here happens with engineLock held, so it also keeps the owner from
            // rendering.
            holdWhileStalled();
            const bool rendered = renderChunk();
            // At 0 every chunk signals. At 3, chunks 1 and 2 pass silently and the owner is woken
            // from the third on.
            if (chunksRendered.load (std::memory_order_relaxed) >= wakeOwnerAtChunk.load())
                chunkDone.signal();
            if (! rendered)
                break;
            renderedAny = true;
        }
    }

    // An owner that wants to render itself may be waiting for the chunk this thread was in.
    if (ownerRenders.load())
    {
        // Signalled after the block above has released engineLock, so the woken owner can take it.
        chunkDone.signal();
        return false;
    }
    return renderedAny;
}

bool AsyncRenderer::RenderThread::canRenderChunk() const noexcept
{
    // With a fill target of 1024 and chunks of 256, a level of 768 still allows a chunk, which
    // brings it to 1024; a level of 769 does not.
    return inputFifo.getNumReady() >= chunkSamples
           && outputFifo.getNumReady() <= fillTarget.load (std::memory_order_relaxed) - chunkSamples
           && outputFifo.getFreeSpace() >= chunkSamples;
}

void AsyncRenderer::RenderThread::serveStreamResetIfRequested()
{
    // Read once: a request that changes the number during the rebuild is not marked as served here
    // and is left to a later pass.
    const auto generation = requestedGeneration.load (std::memory_order_acquire);
    if (generation == servedGeneration.load (std::memory_order_relaxed))
        return;

    holdWhileStalled();
    const std::lock_guard<std::mutex> lock (engineLock);

    // The owner stays away from both FIFOs until the served generation catches up.
    inputFifo.reset();
    outputFifo.reset();

    // A changed mode reaches the engine here, through a new engine; renderChunk picks up a changed
    // seed without one.
    const auto seed = requestedSeed.load();
    const auto freshIntensity = (double) intensity.load();
    const auto mode = requestedMode.load();

    // The only allocation on this thread. The old engine goes once the new one is in place.
    auto fresh = std::make_unique<Engine> (settings.sampleRate, settings.numChannels, mode,
                                           freshIntensity, seed);
    installEngine (std::move (fresh), seed);

    outputFifo.writeSilence (settings.prefillSamples);
    chunksRendered.store (0, std::memory_order_relaxed);
    onsetsKept.store (0, std::memory_order_relaxed);
    // Stored with release order after the rebuild: whoever reads this number with acquire order
    // also sees the emptied FIFOs, the new engine and the prefill.
    servedGeneration.store (generation, std::memory_order_release);
    chunkDone.signal();
}

void AsyncRenderer::RenderThread::installEngine (std::unique_ptr<Engine> fresh, std::uint32_t seed)
{
    engine = std::move (fresh);
    engineSeed = seed;
    latencySamples.store (settings.prefillSamples + engine->getStretcherLatencySamples()
                          + engine->getBaseDelaySamples());
}

bool AsyncRenderer::RenderThread::renderChunk()
{
    // A short read or write (ruled out by canRenderChunk) drops what was taken.
    workBuffer.clear();
    if (inputFifo.read (workBuffer, 0, chunkSamples) < chunkSamples)
        return false;

    const auto seed = requestedSeed.load();
    if (seed != engineSeed)
    {
        engine->setVariationSeed (seed);
        engineSeed = seed;
    }

    // Read once for both clock readings: if counting were switched on between them, the thread's
    // whole CPU time so far would be added.
    const bool counted = engineCpuCounted.load (std::memory_order_relaxed);
    const double cpuBefore = counted ? callingThreadCpuSeconds() : 0.0;
    engine->process (workBuffer, (double) intensity.load(), (double) timing.load(),
                     (double) width.load(), wetOnly.load());
    if (counted)
        engineCpuSeconds.store (engineCpuSeconds.load() + callingThreadCpuSeconds() - cpuBefore);

    const bool written = outputFifo.write (workBuffer, 0, chunkSamples, 0) == chunkSamples;
    onsetsKept.store (engine->getNumAcceptedOnsets(), std::memory_order_relaxed);
    // Counted after the write, so an owner that sees the new count finds the chunk already handed
    // to the output FIFO.
    chunksRendered.fetch_add (1);
    return written;
}

void AsyncRenderer::RenderThread::waitForNotification()
{
    idle.store (true);
    wait (-1);
    idle.store (false);
}

void AsyncRenderer::RenderThread::applyWantedScheduling() noexcept
{
    const int wanted = wantedPriority.load (std::memory_order_relaxed);
    if (wanted == appliedPriority)
        return;
    // Recorded before the attempt, so a refused priority is not tried again on each pass, only
    // after wantedPriority changes.
    appliedPriority = wanted;

   #if JUCE_WINDOWS
    schedulingRefused.store (wanted > 0);
   #else
    // Refused (no permission, or a priority out of range): the thread keeps normal scheduling.
    sched_param param {};
    param.sched_priority = wanted;
    if (pthread_setschedparam (pthread_self(), wanted > 0 ? SCHED_FIFO : SCHED_OTHER, &param) != 0)
    {
        // Failing to return to normal scheduling does not count as a refusal.
        schedulingRefused.store (wanted > 0);
        param.sched_priority = 0;
        pthread_setschedparam (pthread_self(), SCHED_OTHER, &param);
    }
    else
    {
        schedulingRefused.store (false);
    }
   #endif
}

bool AsyncRenderer::RenderThread::isIdleWithNothingToDo() const noexcept
{
    // The idle flag alone is not enough, since a thread already notified keeps it set until it
    // runs again.
    const bool resetPending = requestedGeneration.load() != servedGeneration.load();
    const bool chunkPossible = ! ownerRenders.load() && canRenderChunk();
    return idle.load() && ! resetPending && ! chunkPossible;
}

void AsyncRenderer::RenderThread::holdWhileStalled() noexcept
{
    if (stallsArmed.load (std::memory_order_relaxed) <= 0)
        return;

    stallsArmed.fetch_sub (1);
    const double until = juce::Time::getMillisecondCounterHiRes() + stallMaxMs.load();
    stallsBegun.fetch_add (1);
    // The exchange uses up the release, so one release ends one stall; one set before the stall
    // began ends it at once.
    while (! stallReleased.exchange (false) && juce::Time::getMillisecondCounterHiRes() < until)
        juce::Thread::sleep (1);
}

} // namespace tarnqv::doubler

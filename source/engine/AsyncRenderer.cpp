#include "engine/AsyncRenderer.h"

#include "engine/RenderThread.h"

#include <algorithm>

namespace tarnqv::doubler
{

namespace
{
int prefillFor (int blockSize)
{
    // min(4 x max(blockSize, 256), 8192), without overflow for any int.
    return 4 * std::min (std::max (blockSize, AsyncRenderer::chunkSamples),
                         AsyncRenderer::maxPrefillSamples / 4);
}
} // namespace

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
      requestedSeed (renderThread->requestedSeed),
      latencySamples (renderThread->latencySamples)
{
    renderThread->startThread (priority);
}

AsyncRenderer::~AsyncRenderer()
{
    if (! renderThread->stop (stopTimeoutMs))
        RenderThread::park (std::move (renderThread));
}

void AsyncRenderer::requestStreamReset()
{
    owedSamples = 0;
    streamSamplesWritten = 0;
    streamSamplesTaken = 0;
    statsResetRequested.store (true);
    renderThread->fillTarget.store (prefillSamples, std::memory_order_relaxed);
    renderThread->requestedGeneration.fetch_add (1, std::memory_order_acq_rel);
    renderThread->notify();
}

bool AsyncRenderer::resetStreamAndWait (int timeoutMs)
{
    requestStreamReset();

    const double deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (! resetDone() && waitForRenderThread (deadline))
    {
    }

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

int AsyncRenderer::getNumParkedThreadsRunningForTesting()
{
    return RenderThread::getNumParkedThreadsRunning();
}

} // namespace tarnqv::doubler

// AsyncRenderer's host hand-off: the owner's side of the two FIFOs.

#include "engine/AsyncRenderer.h"

#include "engine/RenderThread.h"

#include <algorithm>
#include <limits>
#include <mutex>

namespace tarnqv::doubler
{

namespace
{
// The gain of sample j (0 .. m - 1) of a fade over m samples, in single precision: rising
// (j + 1) / m, so the m-th sample keeps its value, or falling 1 - (j + 1) / m, so the last
// becomes 0.
inline float fadeGain (int j, int m, bool rising) noexcept
{
    const float gain = (float) (j + 1) / (float) m;
    return rising ? gain : 1.0f - gain;
}

// Fades the m samples from start on in every channel, and reports their gains.
void fade (juce::AudioBuffer<float>& buffer, int start, int m, bool rising, float* gains) noexcept
{
    if (m <= 0)
        return;

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        float* data = buffer.getWritePointer (ch, start);
        for (int j = 0; j < m; ++j)
            data[j] *= fadeGain (j, m, rising);
    }

    if (gains != nullptr)
        for (int j = 0; j < m; ++j)
            gains[start + j] = fadeGain (j, m, rising);
}

void reportGains (float* gains, int start, int length, float gain) noexcept
{
    if (gains != nullptr)
        std::fill (gains + start, gains + start + length, gain);
}
} // namespace

void AsyncRenderer::processFromHost (juce::AudioBuffer<float>& buffer, bool forceBlocking)
{
    processFromHost (buffer, forceBlocking, juce::Time::getMillisecondCounterHiRes());
}

void AsyncRenderer::processFromHost (juce::AudioBuffer<float>& buffer, bool forceBlocking,
                                     double nowMs, double waitLimitMs)
{
    processFromHost (buffer, forceBlocking, nowMs, nullptr, waitLimitMs);
}

bool AsyncRenderer::processFromHost (juce::AudioBuffer<float>& buffer, bool forceBlocking,
                                     double nowMs, float* gains, double waitLimitMs)
{
    return handOffBlock (buffer, forceBlocking ? Waiting::rendersHere : Waiting::whenFoundOffline, nowMs, gains,
                         waitLimitMs);
}

void AsyncRenderer::catchUpFromHost (juce::AudioBuffer<float>& buffer, double nowMs, double waitLimitMs)
{
    handOffBlock (buffer, Waiting::forRenderThread, nowMs, nullptr, waitLimitMs);
}

bool AsyncRenderer::handOffBlock (juce::AudioBuffer<float>& buffer, Waiting waiting, double nowMs, float* gains,
                                  double waitLimitMs)
{
    jassert (resetDone());

    const int numSamples = buffer.getNumSamples();
    const bool blocking = decideBlocking (numSamples, waiting != Waiting::whenFoundOffline, nowMs);

    // One time limit for all the waiting of the whole host block, sliced or not.
    const double waitDeadlineMs = blocking ? juce::Time::getMillisecondCounterHiRes() + waitLimitMs : 0.0;

    // A block rendered here takes the engine from the render thread, which may be in the middle
    // of a chunk after real-time blocks; if it is stuck there past the time limit, the block is
    // served as a late one.
    setOwnerRenders (waiting == Waiting::rendersHere);
    std::unique_lock<std::mutex> engineHeld (renderThread->engineLock, std::defer_lock);
    if (waiting == Waiting::rendersHere)
        while (! engineHeld.try_lock() && waitForRenderThread (waitDeadlineMs))
        {
        }
    const bool rendersHere = engineHeld.owns_lock();

    // The output FIFO holds about the prefill, so a block longer than prefillSamples - 256 goes
    // over in consecutive slices of at most prefillSamples / 4.
    bool faded = false;
    if (numSamples <= prefillSamples - chunkSamples)
    {
        faded = handOver (buffer, 0, numSamples, blocking, rendersHere, waitDeadlineMs, gains);
    }
    else
    {
        const int sliceSamples = prefillSamples / 4;
        for (int start = 0; start < numSamples; start += sliceSamples)
            faded |= handOver (buffer, start, std::min (sliceSamples, numSamples - start), blocking, rendersHere,
                               waitDeadlineMs, gains);
    }

    // Every chunk this block completed is rendered before the call returns, so each chunk reads
    // the control values the owner stored for the block that completed it, never those of a
    // later block: blocking renders are reproducible with any automation.
    if (rendersHere)
    {
        while (renderThread->renderChunkIfPossible())
        {
        }
    }
    else if (waiting == Waiting::forRenderThread)
    {
        waitForRenderableChunks (waitDeadlineMs);
    }

    return faded;
}

void AsyncRenderer::setOwnerRenders (bool rendersHere) noexcept
{
    auto& flag = renderThread->ownerRenders;
    if (flag.load (std::memory_order_relaxed) == rendersHere)
        return;

    flag.store (rendersHere);
    if (! rendersHere)
        renderThread->notify();   // the thread renders again
}

void AsyncRenderer::waitForRenderableChunks (double deadlineMs) noexcept
{
    // The render thread can make chunk number c once c x 256 samples have been written and
    // taken; it wakes this thread only at the last of them.
    const auto target = std::min (streamSamplesWritten, streamSamplesTaken) / chunkSamples;
    const auto& rendered = renderThread->chunksRendered;

    renderThread->wakeOwnerAtChunk.store (target);
    while (rendered.load() < target && waitForRenderThread (deadlineMs))
    {
    }
    renderThread->wakeOwnerAtChunk.store (0);
}

bool AsyncRenderer::waitForRenderThread (double deadlineMs) noexcept
{
    if (juce::Time::getMillisecondCounterHiRes() >= deadlineMs)
        return false;

    // Woken by the render thread's signal; a wait of 1 ms without one re-notifies a thread that
    // may be waiting itself.
    if (! renderThread->chunkDone.wait (1))
        wakeRenderThread();
    return true;
}

void AsyncRenderer::publishFillTarget() noexcept
{
    // The render thread fills the output FIFO up to the prefill plus the debt, so that the next
    // call pays the debt at once and still finds a block ready.
    const auto owed = std::max (owedSamples, (std::int64_t) 0);
    const auto target = std::min ((std::int64_t) prefillSamples + owed, (std::int64_t) fifoCapacity - 1);
    renderThread->fillTarget.store ((int) target, std::memory_order_relaxed);
}

void AsyncRenderer::wakeRenderThread() noexcept
{
    // While the owner renders itself, the level is only published for its own rendering.
    publishFillTarget();
    if (! renderThread->ownerRenders.load (std::memory_order_relaxed))
        renderThread->notify();
}

bool AsyncRenderer::decideBlocking (int numSamples, bool forceBlocking, double nowMs) noexcept
{
    if (forceBlocking)
    {
        offlineDetector.clear();
        return true;
    }

    if (statsResetRequested.exchange (false))
        offlineDetector.clear();

    const double blockMs = sampleRate > 0.0 ? numSamples * 1000.0 / sampleRate : 0.0;
    return offlineDetector.update (nowMs, blockMs);
}

bool AsyncRenderer::handOver (juce::AudioBuffer<float>& buffer, int start, int length, bool blocking,
                              bool rendersHere, double waitDeadlineMs, float* gains) noexcept
{
    auto& input = renderThread->inputFifo;
    auto& output = renderThread->outputFifo;

    // Input that does not fit is lost, and with it the output it would have made: owing less
    // keeps the stream aligned once the render thread catches up.
    const int written = input.write (buffer, start, length, numInputChannels);
    streamSamplesWritten += written;
    owedSamples -= length - written;
    wakeRenderThread();

    payDebt();

    if (blocking)
    {
        while (owedSamples > 0 || output.getNumReady() < length)
        {
            const bool progressed = rendersHere ? renderThread->renderChunkIfPossible()
                                                : waitForRenderThread (waitDeadlineMs);
            if (! progressed)
                break;
            if (payDebt() > 0)
                wakeRenderThread();   // a lower fill level, and room to render ahead again
        }
    }

    bool faded = true;
    if (owedSamples > 0)
    {
        // Still in debt: the whole slice is silent and owed too; the output FIFO is not read.
        buffer.clear (start, length);
        reportGains (gains, start, length, 0.0f);
        countDropout (length);
        fadeInPending = true;
        owedSamples += length;
        faded = length > 0;
    }
    else
    {
        const int got = output.read (buffer, start, length);
        streamSamplesTaken += got;

        if (got < length)
        {
            const int m = std::min (got, maxFadeSamples);
            reportGains (gains, start, got - m, 1.0f);
            fade (buffer, start + got - m, m, false, gains);
            buffer.clear (start + got, length - got);
            reportGains (gains, start + got, length - got, 0.0f);
            countDropout (length - got);
            fadeInPending = true;
            owedSamples += length - got;
        }
        else if (fadeInPending)
        {
            const int m = std::min (length, maxFadeSamples);
            fade (buffer, start, m, true, gains);
            reportGains (gains, start + m, length - m, 1.0f);
            fadeInPending = false;
            faded = m > 0;
        }
        else
        {
            reportGains (gains, start, length, 1.0f);
            faded = false;
        }
    }

    wakeRenderThread();
    return faded;
}

void AsyncRenderer::countDropout (int silencedSamples) noexcept
{
    // A dropout lasts until a complete block fades in again.
    if (! fadeInPending)
        ++dropouts.count;
    dropouts.silencedSamples += silencedSamples;
}

int AsyncRenderer::payDebt() noexcept
{
    if (owedSamples <= 0)
        return 0;

    auto& output = renderThread->outputFifo;
    const auto toDrop = std::min ({ owedSamples, (std::int64_t) std::numeric_limits<int>::max(),
                                    (std::int64_t) output.getNumReady() });
    const int dropped = output.discard ((int) toDrop);
    streamSamplesTaken += dropped;
    owedSamples -= dropped;
    return dropped;
}

} // namespace tarnqv::doubler

// AsyncRenderer's host hand-off: the owner's side of the two FIFOs.

#include "engine/AsyncRenderer.h"

#include "engine/RenderThread.h"

#include <algorithm>
#include <limits>
#include <thread>

namespace tarnqv::doubler
{

namespace
{
// Fades the m samples from start on in every channel, with gains in single precision: rising
// (j + 1) / m, so the m-th sample keeps its value, or falling 1 - (j + 1) / m, so the last
// becomes 0 (j = 0 .. m - 1).
void fade (juce::AudioBuffer<float>& buffer, int start, int m, bool rising) noexcept
{
    if (m <= 0)
        return;

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        float* data = buffer.getWritePointer (ch, start);
        for (int j = 0; j < m; ++j)
        {
            const float gain = (float) (j + 1) / (float) m;
            data[j] *= rising ? gain : 1.0f - gain;
        }
    }
}
} // namespace

void AsyncRenderer::processFromHost (juce::AudioBuffer<float>& buffer, bool forceBlocking)
{
    processFromHost (buffer, forceBlocking, juce::Time::getMillisecondCounterHiRes());
}

void AsyncRenderer::processFromHost (juce::AudioBuffer<float>& buffer, bool forceBlocking,
                                     double nowMs)
{
    jassert (resetDone());

    const int numSamples = buffer.getNumSamples();
    const bool blocking = decideBlocking (numSamples, forceBlocking, nowMs);

    // One budget of waits for the whole host block, sliced or not.
    int waitPassesLeft = maxWaitPasses;

    // The output FIFO never holds more than the prefill, so a block longer than
    // prefillSamples - 256 goes over in consecutive slices of at most prefillSamples / 4.
    if (numSamples <= prefillSamples - chunkSamples)
    {
        handOver (buffer, 0, numSamples, blocking, waitPassesLeft);
    }
    else
    {
        const int sliceSamples = prefillSamples / 4;
        for (int start = 0; start < numSamples; start += sliceSamples)
            handOver (buffer, start, std::min (sliceSamples, numSamples - start), blocking,
                      waitPassesLeft);
    }

    if (blocking)
        waitForRenderableChunks (waitPassesLeft);
}

void AsyncRenderer::waitForRenderableChunks (int& waitPassesLeft) noexcept
{
    // A blocking call returns only once the render thread has rendered every chunk this call
    // made possible, so each chunk reads the control values the owner stored for the block that
    // completed it, never those of a later block: blocking renders are reproducible with any
    // automation. The render thread can make chunk number c once c x 256 samples have been
    // written and taken.
    const auto target = std::min (streamSamplesWritten, streamSamplesTaken) / chunkSamples;
    auto& rendered = renderThread->chunksRendered;

    // A chunk takes tens of microseconds: yield a little before falling back to 1 ms sleeps.
    for (int spins = 0; spins < 2000 && rendered.load (std::memory_order_acquire) < target; ++spins)
        std::this_thread::yield();

    while (rendered.load (std::memory_order_acquire) < target && waitPassesLeft > 0)
    {
        renderThread->notify();
        juce::Thread::sleep (1);
        --waitPassesLeft;
    }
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

void AsyncRenderer::handOver (juce::AudioBuffer<float>& buffer, int start, int length,
                              bool blocking, int& waitPassesLeft) noexcept
{
    auto& input = renderThread->inputFifo;
    auto& output = renderThread->outputFifo;

    // Input that does not fit is lost, and with it the output it would have made: owing less
    // keeps the stream aligned once the render thread catches up.
    const int written = input.write (buffer, start, length, numInputChannels);
    streamSamplesWritten += written;
    owedSamples -= length - written;
    renderThread->notify();

    payDebt();

    if (blocking)
    {
        while (waitPassesLeft > 0)
        {
            if (owedSamples <= 0 && output.getNumReady() >= length)
                break;

            payDebt();
            renderThread->notify();
            juce::Thread::sleep (1);
            --waitPassesLeft;
        }
    }

    if (owedSamples > 0)
    {
        // Still in debt: the whole slice is silent and owed too; the output FIFO is not read.
        buffer.clear (start, length);
        countDropout (length);
        fadeInPending = true;
        owedSamples += length;
    }
    else
    {
        const int got = output.read (buffer, start, length);
        streamSamplesTaken += got;

        if (got < length)
        {
            const int m = std::min (got, maxFadeSamples);
            fade (buffer, start + got - m, m, false);
            buffer.clear (start + got, length - got);
            countDropout (length - got);
            fadeInPending = true;
            owedSamples += length - got;
        }
        else if (fadeInPending)
        {
            fade (buffer, start, std::min (length, maxFadeSamples), true);
            fadeInPending = false;
        }
    }

    renderThread->notify();
}

void AsyncRenderer::countDropout (int silencedSamples) noexcept
{
    // A dropout lasts until a complete block fades in again.
    if (! fadeInPending)
        ++dropouts.count;
    dropouts.silencedSamples += silencedSamples;
}

void AsyncRenderer::payDebt() noexcept
{
    if (owedSamples <= 0)
        return;

    auto& output = renderThread->outputFifo;
    const auto toDrop = std::min ({ owedSamples, (std::int64_t) std::numeric_limits<int>::max(),
                                    (std::int64_t) output.getNumReady() });
    const int dropped = output.discard ((int) toDrop);
    streamSamplesTaken += dropped;
    owedSamples -= dropped;
}

} // namespace tarnqv::doubler

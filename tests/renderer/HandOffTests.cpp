// The host hand-off: dropouts and their debt, waiting, long blocks, input overflow and the
// offline-detection wiring.

#include "RendererTestSupport.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
using namespace tarnqv::test;
namespace EngineMode = tarnqv::doubler::EngineMode;

// Calls a renderer with explicit times at the pace of real time, so nothing is found offline.
class RealTimeHost
{
public:
    RealTimeHost (AsyncRenderer& r, Signal in) : renderer (r), input (std::move (in))
    {
        output.assign (input.size(), std::vector<float> (input[0].size(), 0.0f));
        gains.assign (input[0].size(), -1.0f);
    }

    /** Hands the next n input samples over; returns the output block. A blocking block waits
        for the render thread at most waitLimitMs. */
    juce::AudioBuffer<float> block (int n, bool forceBlocking, double waitLimitMs = AsyncRenderer::maxWaitMs)
    {
        auto buffer = blockOf (input, position, n);
        const bool faded = renderer.processFromHost (buffer, forceBlocking, nowMs, gains.data() + position, waitLimitMs);
        EXPECT_EQ (faded, std::any_of (gains.begin() + position, gains.begin() + position + n,
                                       [] (float g) { return g < 1.0f; }));
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            std::copy_n (buffer.getReadPointer (ch), n, output[(size_t) ch].begin() + position);
        nowMs += n * 1000.0 / renderer.getSampleRate();
        position += n;
        return buffer;
    }

    void blocks (int count, int n, bool forceBlocking)
    {
        for (int i = 0; i < count; ++i)
            block (n, forceBlocking);
    }

    AsyncRenderer& renderer;
    Signal input, output;
    std::vector<float> gains;   // as the hand-off reported them
    int position = 0;
    double nowMs = 1000.0;
};

// Holds the render thread from its next chunk on, until released with 0.
void stall (AsyncRenderer& renderer)
{
    renderer.stallRenderThreadForTesting (60000.0);
}

TEST (HandOff, DropoutFadesOwesAndRealigns)
{
    RendererArgs args;
    args.channels = args.inputChannels = 1;
    args.mode = EngineMode::electricDi;
    args.blockSize = 512;
    auto renderer = makeRenderer (args);
    const int prefill = renderer->getPrefillSamples();
    const int n = 500;

    // Lead in past the stream's latency so the dropout cuts real signal, and end the lead where
    // the ready samples leave a partial block of more than 64.
    int leadBlocks = (renderer->getLatencySamples() + 1000) / n + 1;
    while ((prefill - leadBlocks * n % 256) % n <= 64)
        ++leadBlocks;
    const int total = (leadBlocks + 40) * n;
    RealTimeHost host (*renderer, testSignal (1, total));
    const auto expected = referenceStream (args, prefill, engineInputFor (args, host.input), total);

    host.blocks (leadBlocks, n, true);
    ASSERT_TRUE (renderer->waitUntilIdleForTesting (5000));
    const int ready = renderer->getHandOffStateForTesting().outputReady;
    ASSERT_EQ (ready, prefill - host.position % 256);

    // With the render thread held, real-time blocks drain what is ready; the block that finds
    // too little fades its last samples out and owes the rest.
    stall (*renderer);
    const int servedBlocks = ready / n;
    const int got = ready % n;
    ASSERT_GT (got, 64);
    host.blocks (servedBlocks, n, false);
    const int dropoutAt = host.position;
    host.block (n, false);

    auto state = renderer->getHandOffStateForTesting();
    EXPECT_EQ (state.owedSamples, n - got);
    EXPECT_TRUE (state.fadeInPending);

    // In debt, and nothing ready: whole blocks are silent and owed too.
    host.blocks (6, n, false);
    EXPECT_EQ (renderer->getHandOffStateForTesting().owedSamples, 7 * n - got);

    // Released, the thread renders ahead by the debt as well (up to the input it has), so the
    // next real-time block pays all of it, is served whole and fades in; the timeline has not
    // moved.
    renderer->releaseRenderThreadForTesting();
    ASSERT_TRUE (renderer->waitUntilIdleForTesting (5000));
    const int owed = 7 * n - got;
    ASSERT_EQ (renderer->getHandOffStateForTesting().outputReady, prefill + owed - host.position % 256);
    const int fadeInAt = host.position;
    host.block (n, false);
    state = renderer->getHandOffStateForTesting();
    EXPECT_EQ (state.owedSamples, 0);
    EXPECT_FALSE (state.fadeInPending);
    host.blocks (total / n - host.position / n, n, true);

    // The expected host output, built from the reference stream, and the gains reported.
    std::vector<float> gains ((size_t) total, 1.0f);
    for (int j = 0; j < 64; ++j)
        gains[(size_t) (dropoutAt + got - 64 + j)] = 1.0f - (float) (j + 1) / 64.0f;
    std::fill (gains.begin() + dropoutAt + got, gains.begin() + fadeInAt, 0.0f);
    for (int j = 0; j < 64; ++j)
        gains[(size_t) (fadeInAt + j)] = (float) (j + 1) / 64.0f;
    EXPECT_EQ (host.gains, gains);

    Signal want = expected;
    auto& w = want[0];
    for (int j = 0; j < 64; ++j)
    {
        w[(size_t) (dropoutAt + got - 64 + j)] *= gains[(size_t) (dropoutAt + got - 64 + j)];
        w[(size_t) (fadeInAt + j)] *= gains[(size_t) (fadeInAt + j)];
    }
    std::fill (w.begin() + dropoutAt + got, w.begin() + fadeInAt, 0.0f);

    ASSERT_TRUE (hasSignal (expected, dropoutAt + got - 64, dropoutAt + got));
    ASSERT_TRUE (hasSignal (expected, fadeInAt, fadeInAt + 64));
    EXPECT_TRUE (sameBits (host.output, want, 0, total));
}

TEST (HandOff, ADebtIsPaidBetweenBurstsAndTheStreamRealigns)
{
    // A real-time host that calls in bursts (16 blocks of 64 at once, then a pause): after a
    // dropout the render thread must render ahead by the debt in the pauses, or every burst
    // drops what is ready against the debt and is silent again.
    RendererArgs args;
    args.sampleRate = 48000.0;
    args.channels = args.inputChannels = 1;
    args.mode = EngineMode::electricDi;
    args.blockSize = 64;
    auto renderer = makeRenderer (args);
    const int prefill = renderer->getPrefillSamples();
    ASSERT_EQ (prefill, 1024);
    const int n = 64, burst = 16;

    const int leadBlocks = (renderer->getLatencySamples() / (burst * n) + 2) * burst;
    const int total = (leadBlocks + 2 * burst + 6 * burst) * n;
    RealTimeHost host (*renderer, testSignal (1, total));
    const auto expected = referenceStream (args, prefill, engineInputFor (args, host.input), total);

    host.blocks (leadBlocks, n, true);
    ASSERT_TRUE (renderer->waitUntilIdleForTesting (5000));
    ASSERT_EQ (renderer->getHandOffStateForTesting().outputReady, prefill);

    // A stall: one burst drains what is ready, the next finds nothing and owes all of it.
    stall (*renderer);
    host.blocks (burst, n, false);
    const int dropoutAt = host.position;
    host.blocks (burst, n, false);
    ASSERT_EQ (renderer->getHandOffStateForTesting().owedSamples, burst * n);
    renderer->releaseRenderThreadForTesting();

    int fadeInAt = -1;
    while (host.position < total)
    {
        ASSERT_TRUE (renderer->waitUntilIdleForTesting (5000));
        if (fadeInAt < 0)
            fadeInAt = host.position;
        host.blocks (burst, n, false);

        const auto state = renderer->getHandOffStateForTesting();
        ASSERT_EQ (state.owedSamples, 0) << "a debt left after the burst at " << host.position;
        ASSERT_FALSE (state.fadeInPending);
    }

    Signal want = expected;
    auto& w = want[0];
    std::fill (w.begin() + dropoutAt, w.begin() + fadeInAt, 0.0f);
    for (int j = 0; j < 64; ++j)
        w[(size_t) (fadeInAt + j)] *= (float) (j + 1) / 64.0f;
    ASSERT_TRUE (hasSignal (expected, fadeInAt, total));
    EXPECT_TRUE (sameBits (host.output, want, 0, total));
}

TEST (HandOff, ShortAndEmptyBlocksAfterADropout)
{
    RendererArgs args;
    args.channels = args.inputChannels = 2;
    args.blockSize = 256;
    auto renderer = makeRenderer (args);
    const int prefill = renderer->getPrefillSamples();
    const int leadBlocks = renderer->getLatencySamples() / 256 + 4;
    const int total = (leadBlocks + 30) * 256;
    RealTimeHost host (*renderer, testSignal (2, total));
    const auto expected = referenceStream (args, prefill, engineInputFor (args, host.input), total);

    auto dropOut = [&]
    {
        ASSERT_TRUE (renderer->waitUntilIdleForTesting (5000));
        stall (*renderer);
        host.blocks (prefill / 256, 256, false);   // drains exactly what is ready
        host.block (256, false);                    // nothing ready: silent, no fade-out, owed
        EXPECT_EQ (renderer->getHandOffStateForTesting().owedSamples, 256);
        renderer->releaseRenderThreadForTesting();
    };

    host.blocks (leadBlocks, 256, true);

    // A block of 0 samples counts as served whole: it ends the pending fade-in without a fade.
    dropOut();
    const int afterEmpty = host.position;
    host.block (0, true);
    EXPECT_FALSE (renderer->getHandOffStateForTesting().fadeInPending);
    host.blocks (4, 256, true);

    // A whole block of 32 after a dropout fades in over all 32 samples.
    dropOut();
    const int shortAt = host.position;
    host.block (32, true);
    host.block (224, true);
    host.blocks (4, 256, true);

    Signal want = expected;
    for (auto& w : want)
    {
        std::fill (w.begin() + afterEmpty - 256, w.begin() + afterEmpty, 0.0f);
        std::fill (w.begin() + shortAt - 256, w.begin() + shortAt, 0.0f);
        for (int j = 0; j < 32; ++j)
            w[(size_t) (shortAt + j)] *= (float) (j + 1) / 32.0f;
    }
    ASSERT_TRUE (hasSignal (expected, shortAt, shortAt + 32));
    EXPECT_TRUE (sameBits (host.output, want, 0, host.position));
}

TEST (HandOff, ResetForgivesTheDebtButKeepsThePendingFadeIn)
{
    RendererArgs args;
    auto renderer = makeRenderer (args);
    RealTimeHost host (*renderer, testSignal (2, 40000));
    host.blocks (4, 512, true);
    ASSERT_TRUE (renderer->waitUntilIdleForTesting (5000));

    stall (*renderer);
    host.blocks (5, 512, false);
    auto state = renderer->getHandOffStateForTesting();
    ASSERT_EQ (state.owedSamples, 512);
    ASSERT_TRUE (state.fadeInPending);

    renderer->releaseRenderThreadForTesting();
    renderer->requestStreamReset();
    state = renderer->getHandOffStateForTesting();
    EXPECT_EQ (state.owedSamples, 0);
    EXPECT_TRUE (state.fadeInPending);

    ASSERT_TRUE (renderer->resetStreamAndWait (2000));
    host.block (512, true);
    EXPECT_FALSE (renderer->getHandOffStateForTesting().fadeInPending);
}

TEST (HandOff, DetectedOfflineUseWaitsForTheRenderThread)
{
    RendererArgs args;
    args.sampleRate = 48000.0;
    args.channels = args.inputChannels = 1;
    auto renderer = makeRenderer (args);
    const auto input = testSignal (1, 512);
    const double blockMs = 512 * 1000.0 / 48000.0;
    double now = 1000.0;

    auto call = [&] (bool forceBlocking)
    {
        auto buffer = blockOf (input, 0, 512);
        renderer->processFromHost (buffer, forceBlocking, now);
        now += blockMs / 10.0;  // ten times real time
    };
    auto offline = [&] { return renderer->getHandOffStateForTesting().offlineDetected; };

    call (false);
    call (false);
    EXPECT_FALSE (offline());
    call (false);
    EXPECT_TRUE (offline());

    // Found offline, a block that finds nothing ready waits for the thread instead of dropping out.
    ASSERT_TRUE (renderer->waitUntilIdleForTesting (5000));
    renderer->stallRenderThreadForTesting (150.0);
    for (int i = 0; i < renderer->getPrefillSamples() / 512 + 1; ++i)
        call (false);
    auto state = renderer->getHandOffStateForTesting();
    EXPECT_EQ (state.owedSamples, 0);
    EXPECT_FALSE (state.fadeInPending);

    // A forced call clears the statistics; measuring starts again from scratch.
    call (true);
    EXPECT_FALSE (offline());
    call (false);
    call (false);
    EXPECT_FALSE (offline());
    call (false);
    EXPECT_TRUE (offline());

    // A reset request clears them at the next call that is not forced.
    ASSERT_TRUE (renderer->resetStreamAndWait (2000));
    EXPECT_TRUE (offline());
    call (false);
    EXPECT_FALSE (offline());

    // Offline use found again ends with a pause longer than max(32 blocks, 500 ms).
    call (false);
    call (false);
    ASSERT_TRUE (offline());
    now += 600.0;
    call (false);
    EXPECT_FALSE (offline());
}

TEST (HandOff, BlockingBlocksAreRenderedOnTheCallingThread)
{
    // A held render thread would stall on its first chunk: blocking blocks of every shape, long
    // ones in slices, are served whole all the same, because the caller renders them itself.
    RendererArgs args;
    args.blockSize = 512;
    auto renderer = makeRenderer (args);
    const int prefill = renderer->getPrefillSamples();
    stall (*renderer);

    const int total = renderer->getLatencySamples() + 30000;
    const auto input = testSignal (2, total);
    const auto output = feed (*renderer, input, { 512, 300, 0, 7937, 64 }, true);

    EXPECT_EQ (renderer->getNumStallsBegunForTesting(), 0) << "the render thread rendered a chunk";
    EXPECT_EQ (renderer->getDropouts().count, 0);
    EXPECT_EQ (renderer->getHandOffStateForTesting().inputReady, total % 256);
    const auto expected = referenceStream (args, prefill, engineInputFor (args, input), total);
    ASSERT_TRUE (hasSignal (expected, total - 10000, total));
    EXPECT_TRUE (sameBits (output, expected, 0, total));
    renderer->releaseRenderThreadForTesting();
}

TEST (HandOff, RealTimeAndBlockingBlocksShareOneStream)
{
    // The engine goes back and forth between the render thread (real-time blocks) and the
    // caller (blocking blocks) with no wait in between: one stream, bit for bit, and no dropout,
    // since a blocking block leaves the prefill ready again.
    RendererArgs args;
    args.blockSize = 512;
    auto renderer = makeRenderer (args);
    const int prefill = renderer->getPrefillSamples();
    const std::vector<int> pattern { 512, 300, 64 };
    const int total = (renderer->getLatencySamples() / 876 + 40) * 876;
    RealTimeHost host (*renderer, testSignal (2, total));

    for (int i = 0; host.position + pattern[(size_t) i % 3] <= total; ++i)
        host.block (pattern[(size_t) i % 3], i % 2 == 1);

    EXPECT_EQ (renderer->getDropouts().count, 0);
    const auto expected = referenceStream (args, prefill, engineInputFor (args, host.input), host.position);
    ASSERT_TRUE (hasSignal (expected, host.position - 10000, host.position));
    EXPECT_TRUE (sameBits (host.output, expected, 0, host.position));
}

TEST (HandOff, ABlockingBlockWaitsForAChunkInProgressAtMostItsLimit)
{
    RendererArgs args;
    args.channels = args.inputChannels = 1;
    args.blockSize = 512;
    auto renderer = makeRenderer (args);
    const int prefill = renderer->getPrefillSamples();
    const int n = 512;
    const int total = (renderer->getLatencySamples() / n + 20) * n;
    RealTimeHost host (*renderer, testSignal (1, total));
    host.blocks (4, n, true);

    // A real-time block sets the render thread going; it holds inside its first chunk.
    stall (*renderer);
    host.block (n, false);
    for (int i = 0; i < 5000 && renderer->getNumStallsBegunForTesting() == 0; ++i)
        juce::Thread::sleep (1);
    ASSERT_EQ (renderer->getNumStallsBegunForTesting(), 1);

    // A blocking block may not render beside it: it waits out its limit, then is served from what
    // is ready without rendering.
    const double began = juce::Time::getMillisecondCounterHiRes();
    host.block (n, true, 100.0);
    const double waitedMs = juce::Time::getMillisecondCounterHiRes() - began;
    EXPECT_GE (waitedMs, 99.0);
    EXPECT_LT (waitedMs, 2000.0);
    EXPECT_EQ (renderer->getHandOffStateForTesting().inputReady, 2 * n);

    // Released, the thread finishes its chunk and leaves the rest to the blocking blocks.
    renderer->releaseRenderThreadForTesting();
    host.blocks (total / n - host.position / n, n, true);
    EXPECT_EQ (renderer->getDropouts().count, 0);
    const auto expected = referenceStream (args, prefill, engineInputFor (args, host.input), total);
    EXPECT_TRUE (sameBits (host.output, expected, 0, total));
}

// Blocks longer than the output FIFO can serve whole go over in slices; every length is served.
class LongBlocks : public testing::TestWithParam<int>
{
};

TEST_P (LongBlocks, AreServedAlignedInBlockingUse)
{
    const int n = GetParam();
    RendererArgs args;
    args.channels = args.inputChannels = 1;
    args.mode = EngineMode::electricDi;
    args.blockSize = n;
    auto renderer = makeRenderer (args);
    const int prefill = renderer->getPrefillSamples();
    ASSERT_EQ (prefill, 8192);

    const int total = n * std::max (3, (renderer->getLatencySamples() + 8000) / n + 1);
    const auto input = testSignal (1, total);
    const auto output = feed (*renderer, input, { n }, true);

    const auto state = renderer->getHandOffStateForTesting();
    EXPECT_EQ (state.owedSamples, 0);
    EXPECT_FALSE (state.fadeInPending);
    const auto expected = referenceStream (args, prefill, engineInputFor (args, input), total);
    ASSERT_TRUE (hasSignal (expected, prefill, total));
    EXPECT_TRUE (sameBits (output, expected, 0, total));
}

INSTANTIATE_TEST_SUITE_P (HandOff, LongBlocks, testing::Values (7937, 8100, 8192, 10000, 20000));

TEST (HandOff, RecoversAlignedAfterAStallLongerThanTheInputFifo)
{
    RendererArgs args;
    args.channels = args.inputChannels = 1;
    args.blockSize = 512;
    auto renderer = makeRenderer (args);
    const int prefill = renderer->getPrefillSamples();
    const int n = 512;

    const int leadBlocks = 16;
    const int stallBlocks = (AsyncRenderer::fifoCapacity + 10 * n) / n;
    const int afterBlocks = (renderer->getLatencySamples() + 4000) / n + 40;
    const int total = (leadBlocks + stallBlocks + afterBlocks) * n;
    RealTimeHost host (*renderer, testSignal (1, total));

    host.blocks (leadBlocks, n, true);
    ASSERT_TRUE (renderer->waitUntilIdleForTesting (5000));
    const int leftover = renderer->getHandOffStateForTesting().inputReady;

    // The render thread stalls while real-time blocks keep coming: the input FIFO fills up and the
    // input beyond it is lost.
    stall (*renderer);
    host.blocks (stallBlocks, n, false);
    auto state = renderer->getHandOffStateForTesting();
    EXPECT_EQ (state.inputReady, AsyncRenderer::fifoCapacity - 1);
    const int lostFrom = leadBlocks * n + (AsyncRenderer::fifoCapacity - 1 - leftover);
    const int lostTo = host.position;

    renderer->releaseRenderThreadForTesting();
    ASSERT_TRUE (renderer->waitUntilIdleForTesting (5000));

    // Blocking blocks until the debt is paid, then a stretch that must line up.
    int guard = 0;
    do
        host.block (n, true);
    while ((renderer->getHandOffStateForTesting().owedSamples != 0
            || renderer->getHandOffStateForTesting().fadeInPending)
           && ++guard < afterBlocks - 20);
    ASSERT_LT (guard, afterBlocks - 20) << "the debt was never paid";
    const int alignedFrom = host.position;
    host.blocks (total / n - host.position / n, n, true);

    // The stream the renderer saw lacks the lost input; the host's output stands that much later
    // in it, so every sample again belongs to its own position.
    Signal seen = host.input;
    seen[0].erase (seen[0].begin() + lostFrom, seen[0].begin() + lostTo);
    const int lost = lostTo - lostFrom;
    const auto stream = referenceStream (args, prefill, engineInputFor (args, seen), total - lost);

    Signal want (1, std::vector<float> ((size_t) total, 0.0f));
    std::copy (stream[0].begin(), stream[0].end(), want[0].begin() + lost);
    ASSERT_TRUE (hasSignal (want, alignedFrom, total));
    EXPECT_TRUE (sameBits (host.output, want, alignedFrom, total));
}

TEST (HandOff, OwnerSideNeverAllocates)
{
    if (! ScopedAllocationCounter::isActive())
        GTEST_SKIP() << "allocation counting is off in sanitizer builds";

    RendererArgs args;
    args.blockSize = 512;
    auto renderer = makeRenderer (args);
    std::vector<juce::AudioBuffer<float>> blocks;
    for (int n : { 512, 300, 2000, 0 })
        blocks.emplace_back (2, n);

    ScopedAllocationCounter counter;
    for (int i = 0; i < 20; ++i)
    {
        renderer->processFromHost (blocks[(size_t) i % blocks.size()], i % 3 == 0, 1000.0 + i * 11.6);
        renderer->intensity = 0.5f;
        renderer->requestedSeed = 381731u;
        renderer->notify();
    }
    renderer->requestStreamReset();
    EXPECT_EQ (counter.heapCalls(), 0);
}
} // namespace

// The renderer's output stream: prefill silence, then the engine's output for the input stream,
// bit for bit, whatever the host's block pattern, channel layout, control changes and resets.

#include "RendererTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

namespace
{
using namespace tarnqv::test;
namespace EngineMode = tarnqv::doubler::EngineMode;

// A sequence of host block sizes that feed repeats until the input is used up. The name becomes
// part of a test name, so it may hold only letters, digits and underscores.
struct Pattern
{
    const char* name;
    std::vector<int> blocks;
};

// One pass of the irregular pattern is 4916 samples, which is 19 chunks of 256 and 52 samples
// more. Each pass therefore meets the chunk boundaries at a different offset.
const Pattern patterns[] {
    { "64", { 64 } },
    { "300", { 300 } },
    { "512", { 512 } },
    { "2048", { 2048 } },
    { "irregular", { 1, 255, 700, 33, 1024, 256, 129, 2000, 7, 511 } },
};

// The parameters are an index into patterns, a channel count used for both host input and engine,
// and an engine mode.
class ForcedBlockingStream : public testing::TestWithParam<std::tuple<int, int, int>>
{
};

// Compares the whole stream, prefill included, with what a plain engine makes of the same input.
// Blocking is forced, so the result must not depend on how fast the render thread runs.
TEST_P (ForcedBlockingStream, EqualsPrefillThenTheReferenceEngine)
{
    const auto& pattern = patterns[std::get<0> (GetParam())];
    RendererArgs args;
    args.channels = args.inputChannels = std::get<1> (GetParam());
    args.mode = std::get<2> (GetParam());
    // The renderer must be built for the largest block it will meet, which is 2000 for the
    // irregular pattern.
    args.blockSize = *std::max_element (pattern.blocks.begin(), pattern.blocks.end());

    auto renderer = makeRenderer (args);
    const int prefill = renderer->getPrefillSamples();
    const int total = prefill + 24000;

    const auto input = testSignal (args.channels, total);
    const auto output = feed (*renderer, input, pattern.blocks, true);
    const auto expected = referenceStream (args, prefill, engineInputFor (args, input), total);

    // If the expected stream were silent after the prefill, a renderer that gave only zeros would
    // pass the comparison.
    ASSERT_TRUE (hasSignal (expected, prefill, total));
    EXPECT_TRUE (sameBits (output, expected, 0, total));
}

// Range excludes its end, so it yields the indices 0 to 4 and has to grow with patterns. Five
// patterns, two channel counts and three modes make 30 cases.
INSTANTIATE_TEST_SUITE_P (Renderer, ForcedBlockingStream,
                          testing::Combine (testing::Range (0, 5), testing::Values (1, 2),
                                            testing::Values (EngineMode::electricDi, EngineMode::uniA,
                                                             EngineMode::uniB)),
                          [] (const auto& caseInfo)
                          {
                              return std::string (patterns[std::get<0> (caseInfo.param)].name) + "_"
                                     + std::to_string (std::get<1> (caseInfo.param)) + "ch_mode"
                                     + std::to_string (std::get<2> (caseInfo.param));
                          });

TEST (RendererStream, ChannelMapping)
{
    // Host input channels beyond numInputChannels are ignored, a one-input renderer spreads
    // channel 0 over its engine channels, and every host channel gets output, the last engine
    // channel repeated. A block without channels feeds silence and keeps the timeline.
    struct Case
    {
        int channels, inputChannels, hostChannels;
    };
    // In the row 2, 2, 3 the third host channel is ignored as input and receives a copy of engine
    // channel 1 as output. In the row 2, 2, 1 the single host channel feeds both engine channels.
    for (auto c : { Case { 2, 1, 2 }, Case { 1, 1, 2 }, Case { 2, 2, 3 }, Case { 2, 2, 1 }, Case { 1, 2, 2 } })
    {
        SCOPED_TRACE (testing::Message() << c.channels << " channels, " << c.inputChannels
                                         << " input channels, " << c.hostChannels << " host channels");
        RendererArgs args;
        args.channels = c.channels;
        args.inputChannels = c.inputChannels;
        auto renderer = makeRenderer (args);
        const int prefill = renderer->getPrefillSamples();
        const int total = prefill + 20000;

        auto input = testSignal (c.hostChannels, total);
        const auto output = feed (*renderer, input, { 512 }, true);
        const auto expected = referenceStream (args, prefill, engineInputFor (args, input), total);
        EXPECT_TRUE (sameBits (output, expected, 0, total));
    }

    // A channel-less block in the middle of a stereo stream.
    RendererArgs args;
    auto renderer = makeRenderer (args);
    const int prefill = renderer->getPrefillSamples();
    const int total = prefill + 20000;
    auto input = testSignal (2, total);
    // The gap starts after 20 whole chunks and lasts two, so it lines up with both the 512-sample
    // blocks and the 256-sample chunks.
    const int gapFrom = 5120, gapLength = 512;

    Signal output;
    append (output, feed (*renderer, slice (input, 0, gapFrom), { 512 }, true));
    // The buffer has no channels but still has a length, and that length is what must move the
    // timeline on.
    juce::AudioBuffer<float> none (0, gapLength);
    renderer->processFromHost (none, true);
    // The channel-less block has nowhere to return output, so zeros hold its place. Without them
    // every later sample would be compared 512 positions too early.
    append (output, Signal (2, std::vector<float> ((size_t) gapLength, 0.0f)));
    append (output, feed (*renderer, slice (input, gapFrom + gapLength, total - gapFrom - gapLength), { 512 }, true));

    // The reference has to hear silence where the renderer got no channels. The input is changed
    // only now, after the real samples around the gap have been fed.
    for (auto& channel : input)
        std::fill_n (channel.begin() + gapFrom, gapLength, 0.0f);
    const auto expected = referenceStream (args, prefill, engineInputFor (args, input), total);
    // The stretch inside the gap is left out, because output holds only the placeholder zeros
    // there.
    EXPECT_TRUE (sameBits (output, expected, 0, gapFrom));
    EXPECT_TRUE (sameBits (output, expected, gapFrom + gapLength, total));
}

// A 300-sample block completes one chunk of 256 and leaves 44 samples waiting. The output side
// gives 300 samples to the host and gains 256, so 1200 becomes 1156.
TEST (RendererStream, InputShortOfAChunkWaitsInTheFifo)
{
    RendererArgs args;
    args.blockSize = 300;
    auto renderer = makeRenderer (args);
    const int prefill = renderer->getPrefillSamples();
    ASSERT_EQ (prefill, 1200);

    auto state = renderer->getHandOffStateForTesting();
    EXPECT_EQ (state.outputReady, prefill);
    EXPECT_EQ (state.inputReady, 0);

    const auto input = testSignal (2, 300);
    feed (*renderer, input, { 300 }, true);
    // The counts are read only after the render thread has settled, or the finished chunk might
    // not be in them yet.
    ASSERT_TRUE (renderer->waitUntilIdleForTesting (5000));

    state = renderer->getHandOffStateForTesting();
    EXPECT_EQ (state.inputReady, 44);
    EXPECT_EQ (state.outputReady, prefill - 300 + 256);
}

TEST (RendererStream, ControlChangesReachTheNextChunk)
{
    RendererArgs args;
    args.mode = EngineMode::electricDi;
    args.blockSize = 256;
    auto renderer = makeRenderer (args);
    const int prefill = renderer->getPrefillSamples();
    const int total = prefill + 24000;
    // The change has to fall on a chunk start, since referenceStream applies a change only where
    // fromSample equals one. Sample 4096 is the start of chunk 16.
    const int changeAt = 16 * 256;
    const auto input = testSignal (2, total);

    Signal output;
    append (output, feed (*renderer, slice (input, 0, changeAt), { 256 }, true));
    // Every chunk fed so far must be finished before the controls change, otherwise a late one
    // could pick up the new values.
    ASSERT_TRUE (renderer->waitUntilIdleForTesting (5000));

    const ControlChange change { changeAt, 0.3f, 0.5f, 0.4f, false, 112358u };
    // All four values are stored before the next block is fed, so chunk 16 is the first to be
    // rendered with them and sees them together.
    renderer->intensity = change.intensity;
    renderer->timing = change.timing;
    renderer->width = change.width;
    renderer->requestedSeed = change.seed;
    renderer->notify();
    append (output, feed (*renderer, slice (input, changeAt, total - changeAt), { 256 }, true));

    const auto expected = referenceStream (args, prefill, engineInputFor (args, input), total, { change });
    EXPECT_TRUE (sameBits (output, expected, 0, total));
}

TEST (RendererStream, BlockingUseAppliesEachBlocksControlsToTheChunksItCompletes)
{
    // Automation in an offline render: every block stores new control values before its hand-off.
    // A chunk must be rendered with the values of the block that completed it, whatever the
    // render thread's timing, so that two offline renders of the same automation are identical.
    RendererArgs args;
    args.mode = EngineMode::electricDi;
    args.blockSize = 2048;
    // The nine sizes add up to 4816 samples, 208 more than 18 chunks, so blocks and chunks keep
    // drifting against each other.
    const std::vector<int> pattern { 300, 512, 77, 1024, 256, 129, 2000, 7, 511 };
    auto renderer = makeRenderer (args);
    const int prefill = renderer->getPrefillSamples();
    const int total = prefill + 40000;
    const auto input = testSignal (2, total);

    // The values repeat every seven blocks while the sizes repeat every nine, so a pairing of size
    // and controls returns only after 63 blocks. Intensity runs from 0.2 to 0.8, timing from -0.6
    // to 0.6 and width from 1.0 down to 0.22. The fromSample of 0 is filled in later.
    auto controlsOfBlock = [] (int block)
    {
        const auto k = (float) (block % 7);
        return ControlChange { 0, 0.2f + 0.1f * k, -0.6f + 0.2f * k, 1.0f - 0.13f * k, false,
                               tarnqv::doubler::kDefaultVariationSeed };
    };

    Signal output;
    std::vector<int> blockOfSample;
    for (int start = 0, block = 0; start < total; ++block)
    {
        const int n = std::min (pattern[(std::size_t) block % pattern.size()], total - start);
        const auto controls = controlsOfBlock (block);
        renderer->intensity = controls.intensity;
        renderer->timing = controls.timing;
        renderer->width = controls.width;
        // Passing n as the whole pattern makes this call hand over exactly one block, so each
        // block gets its own controls. No notify is made here: the hand-off itself must carry the
        // values.
        append (output, feed (*renderer, slice (input, start, n), { n }, true));
        blockOfSample.insert (blockOfSample.end(), (std::size_t) n, block);
        start += n;
    }

    std::vector<ControlChange> changes;
    // Works out which block completed each chunk by looking up the owner of its last sample. Chunk
    // 1 covers samples 256 to 511; block 0 ends at 299 and block 1 holds 511, so the chunk takes
    // block 1's values although its first 44 samples came from block 0.
    for (int chunk = 0; (chunk + 1) * 256 <= total; ++chunk)
    {
        auto change = controlsOfBlock (blockOfSample[(std::size_t) (chunk + 1) * 256 - 1]);
        change.fromSample = chunk * 256;
        changes.push_back (change);
    }

    const auto expected = referenceStream (args, prefill, engineInputFor (args, input), total, changes);
    EXPECT_TRUE (sameBits (output, expected, 0, total));
}

// The reset must drop everything left of the old stream and build its engine from the current
// controls, after which the output has to match a renderer started afresh.
TEST (RendererStream, ResetStartsAFreshStreamWithTheRequestedSeedAndIntensity)
{
    RendererArgs args;
    args.mode = EngineMode::uniB;
    auto renderer = makeRenderer (args);
    const int prefill = renderer->getPrefillSamples();

    // 10000 samples are 39 chunks and 16 samples, so the old stream leaves a partial chunk that
    // the reset has to discard.
    feed (*renderer, testSignal (2, 10000), { 512 }, true);

    // The controls are stored before the reset is requested, because the engine built for the new
    // stream reads them.
    renderer->intensity = 0.4f;
    renderer->wetOnly = true;
    renderer->requestedSeed = 517903u;
    renderer->notify();
    ASSERT_TRUE (renderer->resetStreamAndWait (2000));

    auto state = renderer->getHandOffStateForTesting();
    EXPECT_EQ (state.outputReady, prefill);
    EXPECT_EQ (state.inputReady, 0);

    const int total = prefill + 20000;
    const auto input = testSignal (2, total);
    const auto output = feed (*renderer, input, { 512 }, true);

    // The new engine is built with the control intensity and seed, not the constructor's.
    RendererArgs fresh = args;
    // The control is a float, so the reference engine needs that float widened to double; the
    // double literal 0.4 is a slightly different number.
    fresh.intensity = (double) 0.4f;
    fresh.seed = 517903u;
    // referenceStream starts with wetOnly false, so the change at sample 0 is needed to switch it
    // on before the first chunk. Its seed equals fresh.seed, so it causes no reseeding.
    const auto expected = referenceStream (fresh, prefill, engineInputFor (fresh, input), total,
                                           { { 0, 0.4f, 0.0f, 1.0f, true, 517903u } });
    EXPECT_TRUE (sameBits (output, expected, 0, total));
}

TEST (RendererStream, OverlappingResetsExposeOnlyTheLastOne)
{
    RendererArgs args;
    auto renderer = makeRenderer (args);
    const int prefill = renderer->getPrefillSamples();
    feed (*renderer, testSignal (2, 6000), { 512 }, true);

    // Waits for at least count stalls but returns true only for exactly that many, so a stall that
    // began too early also fails the test.
    auto waitForStalls = [&] (int count)
    {
        for (int i = 0; i < 5000 && renderer->getNumStallsBegunForTesting() < count; ++i)
            juce::Thread::sleep (1);
        return renderer->getNumStallsBegunForTesting() == count;
    };

    // Hold the render thread inside the first reset and ask for a second one; then let the
    // first one finish and hold the thread at the start of the second.
    renderer->stallRenderThreadForTesting (60000.0);
    // One stall is queued for each of the two resets. At 60000 ms they outlast the polling limits,
    // so in a passing run they end by release and not by running out.
    renderer->stallRenderThreadForTesting (60000.0);
    renderer->requestedSeed = 381731u;
    renderer->requestStreamReset();
    ASSERT_TRUE (waitForStalls (1));

    // The second seed is stored while the thread is still held in the first reset. Only this seed
    // may be heard in the final stream.
    renderer->requestedSeed = 947521u;
    renderer->requestStreamReset();
    renderer->releaseRenderThreadForTesting();
    ASSERT_TRUE (waitForStalls (2));

    // The first reset is served, the second not yet: the renderer must not count as ready.
    EXPECT_FALSE (renderer->resetDone());
    renderer->releaseRenderThreadForTesting();

    int polls = 0;
    while (! renderer->resetDone() && polls++ < 5000)
        juce::Thread::sleep (1);
    ASSERT_TRUE (renderer->resetDone());

    const auto state = renderer->getHandOffStateForTesting();
    EXPECT_EQ (state.outputReady, prefill);
    EXPECT_EQ (state.inputReady, 0);

    const int total = prefill + 20000;
    const auto input = testSignal (2, total);
    const auto output = feed (*renderer, input, { 512 }, true);

    RendererArgs last = args;
    // The engine of a reset stream is built from the float control, and 0.7 does not survive the
    // trip through float unchanged. Passing the plain double would give the reference a different
    // intensity.
    last.intensity = (double) (float) args.intensity;
    last.seed = 947521u;
    EXPECT_TRUE (sameBits (output, referenceStream (last, prefill, engineInputFor (last, input), total), 0, total));
}
TEST (RendererStream, AResetCarriesAnEngineModeAndRepeatedRequestsCoalesce)
{
    // Mode changes served as stream resets: the thread builds the engine; requests made before
    // one is served leave only the last mode and seed, and the latency follows the served stream.
    RendererArgs args;
    args.mode = EngineMode::electricDi;
    auto renderer = makeRenderer (args);
    const int prefill = renderer->getPrefillSamples();
    EXPECT_EQ (renderer->getLatencySamples(),
               AsyncRenderer::latencyFor (args.sampleRate, args.channels, args.mode, args.blockSize));
    feed (*renderer, testSignal (2, 6000), { 512 }, true);

    // Holding the thread makes sure that both requests are made before either is served.
    renderer->stallRenderThreadForTesting (60000.0);
    renderer->requestStreamReset (EngineMode::uniA);
    renderer->requestedSeed = 947521u;
    renderer->requestStreamReset (EngineMode::uniB);
    // The thread is still held here, so the reported mode follows the latest request at once and
    // does not wait for the new engine.
    EXPECT_EQ (renderer->getEngineMode(), EngineMode::uniB);
    renderer->releaseRenderThreadForTesting();
    ASSERT_TRUE (renderer->resetStreamAndWait (5000));

    RendererArgs last = args;
    last.mode = EngineMode::uniB;
    last.intensity = (double) (float) args.intensity;
    last.seed = 947521u;
    // The latency is compared only after the reset was served, as it belongs to the stream being
    // played and not to the one requested.
    EXPECT_EQ (renderer->getLatencySamples(),
               AsyncRenderer::latencyFor (last.sampleRate, last.channels, last.mode, last.blockSize));

    // The prefill read at the start is still used here, so the test also relies on a mode change
    // leaving it as it was.
    const int total = prefill + 20000;
    const auto input = testSignal (2, total);
    const auto output = feed (*renderer, input, { 512 }, true);
    EXPECT_TRUE (sameBits (output, referenceStream (last, prefill, engineInputFor (last, input), total), 0, total));
}
} // namespace

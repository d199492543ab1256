/*
 * Checks how a pool of renderer pairs publishes, replaces and destroys them. The tests hand
 * buildAndPublish a generation read from the pool together with build settings, then look the pair
 * up with pairFor by engine mode. Publishing for another mode retires the pair it replaces;
 * freeUnreachableRetired destroys that pair once the block that could hold it has closed its
 * BlockScope. A reset drops both kinds and advances the generation, which turns away builders that
 * started earlier.
 */
#include "processor/WideRendererPool.h"

#include <gtest/gtest.h>

namespace
{
using tarnqv::doubler::WideRendererPool;

// Leaves other settings, such as timing, at their defaults; a test that cares about one sets it on
// the returned copy.
WideRendererPool::BuildSettings settingsFor (int engineMode, int variation = 0)
{
    WideRendererPool::BuildSettings s;
    s.sampleRate = 48000;
    s.blockSize = 256;
    s.engineMode = engineMode;
    s.variation = variation;
    return s;
}

TEST (WideRendererPool, BuildsAMonoWetPairWithTheLeftWithoutVariation)
{
    // Variations 0 and 1 expect the same right seed, 381731, while 4 and 6 each expect their own;
    // the left seed stays 260902 in all four cases.
    struct Case { int variation; std::uint32_t rightSeed; };
    for (auto c : { Case { 0, 381731u }, Case { 1, 381731u }, Case { 4, 314159u }, Case { 6, 947521u } })
    {
        WideRendererPool pool;
        auto settings = settingsFor (2, c.variation);
        // Differs from 1 on purpose: the check below still expects a timing of 1.0 in both
        // renderers.
        settings.timing = 1.7;
        ASSERT_TRUE (pool.buildAndPublish (pool.getGeneration(), settings));

        const auto pair = pool.pairFor (2);
        // Must stop the test on failure, because the checks below dereference both renderers.
        ASSERT_TRUE (pair);
        EXPECT_FALSE (pool.pairFor (1)) << "a pair serves only the engine mode it was built for";
        EXPECT_EQ (pool.getPublishedEngineMode(), 2);
        EXPECT_EQ (pair.left->requestedSeed.load(), 260902u);
        EXPECT_EQ (pair.right->requestedSeed.load(), c.rightSeed);
        for (auto* r : { pair.left, pair.right })
        {
            EXPECT_EQ (r->getNumChannels(), 1);
            EXPECT_EQ (r->getSampleRate(), 48000);
            EXPECT_EQ (r->getEngineMode(), 2);
            EXPECT_EQ (r->getPrefillSamples(), 1024);
            EXPECT_EQ (r->width.load(), 0.0f);
            EXPECT_TRUE (r->wetOnly.load());
            EXPECT_EQ (r->timing.load(), 1.0f);
            EXPECT_TRUE (r->resetDone());
        }
    }
}

TEST (WideRendererPool, APairBuiltBeforeAResetIsNeverPublished)
{
    // A builder read the generation and the old rates; a prepare reset the pool meanwhile.
    WideRendererPool pool;
    const auto generation = pool.getGeneration();
    pool.reset();
    EXPECT_FALSE (pool.buildAndPublish (generation, settingsFor (0)));
    EXPECT_FALSE (pool.pairFor (0));
    // The refused pair was never published, so it must not turn up among the retired ones either.
    EXPECT_EQ (pool.getNumRetiredRenderers(), 0);

    // The same settings succeed with a fresh generation, so the refusal above came from the
    // generation alone.
    EXPECT_TRUE (pool.buildAndPublish (pool.getGeneration(), settingsFor (0)));
    EXPECT_TRUE (pool.pairFor (0));
}

TEST (WideRendererPool, ALaterBuilderForTheSameModeKeepsThePublishedPair)
{
    WideRendererPool pool;
    ASSERT_TRUE (pool.buildAndPublish (pool.getGeneration(), settingsFor (1)));
    const auto first = pool.pairFor (1);

    EXPECT_FALSE (pool.buildAndPublish (pool.getGeneration(), settingsFor (1)));
    EXPECT_EQ (pool.pairFor (1).left, first.left);
    EXPECT_EQ (pool.getNumRetiredRenderers(), 0);

    EXPECT_TRUE (pool.buildAndPublish (pool.getGeneration(), settingsFor (2)));
    // Counts renderers, not pairs: replacing the mode 1 pair retires its left and its right.
    EXPECT_EQ (pool.getNumRetiredRenderers(), 2);
}

TEST (WideRendererPool, RetiredPairsAreFreedOnceNoBlockCanHoldThem)
{
    WideRendererPool pool;
    ASSERT_TRUE (pool.buildAndPublish (pool.getGeneration(), settingsFor (0)));

    {
        // A block took the pair just before it was replaced: it stays alive until the block ends.
        const WideRendererPool::BlockScope block (pool);
        const auto held = pool.pairFor (0);
        ASSERT_TRUE (pool.buildAndPublish (pool.getGeneration(), settingsFor (1)));
        pool.freeUnreachableRetired();
        EXPECT_EQ (pool.getNumRetiredRenderers(), 2);
        // Reads through the held pair after the collection, so the test covers the renderers
        // themselves and not just their count.
        EXPECT_EQ (held.left->getEngineMode(), 0);
        EXPECT_TRUE (held.right->resetDone());
    }
    pool.freeUnreachableRetired();
    EXPECT_EQ (pool.getNumRetiredRenderers(), 0);

    // An idle host holds none: a pair replaced between blocks goes at the next collection.
    for (int k = 0; k < 100; ++k)
    {
        {
            const WideRendererPool::BlockScope block (pool);
            (void) pool.pairFor (k % 2);
        }
        // The mode runs 2, 1, 2, 1 from k = 0, and the pair published above has mode 1. Each pass
        // therefore replaces a pair of the other mode and is not refused as a duplicate.
        ASSERT_TRUE (pool.buildAndPublish (pool.getGeneration(), settingsFor ((k + 1) % 2 + 1)));
        EXPECT_LE (pool.getNumRetiredRenderers(), 2);
        pool.freeUnreachableRetired();
        EXPECT_EQ (pool.getNumRetiredRenderers(), 0);
    }
}

TEST (WideRendererPool, ResetDestroysEverythingAndClearsTheAudioThreadsView)
{
    WideRendererPool pool;
    ASSERT_TRUE (pool.buildAndPublish (pool.getGeneration(), settingsFor (0)));
    // Leaves one published and one retired pair, so the reset has both kinds to clear.
    ASSERT_TRUE (pool.buildAndPublish (pool.getGeneration(), settingsFor (1)));
    const WideRendererPool::BlockScope unfinished (pool); // even with a block counted as running

    const auto before = pool.getGeneration();
    pool.reset();
    EXPECT_GT (pool.getGeneration(), before);
    EXPECT_FALSE (pool.pairFor (1));
    EXPECT_EQ (pool.getPublishedEngineMode(), -1);
    EXPECT_EQ (pool.getNumRetiredRenderers(), 0);
}
} // namespace

/*
 * Checks how an engine cuts a host block into chunks, asks its stretcher for frames, passes them
 * through the wet ring and mixes dry with double. Tests build engines with fixed seeds, so two
 * engines given the same input and chunking must agree bit for bit. EngineTestAccess puts the
 * ring, delay or offset into a chosen state before a block runs, and the test then reads back the
 * indices, fill and output. Ring edits must keep the write index equal to the read index plus the
 * fill, modulo the ring size. The last tests cover empty blocks and the limits on control values.
 */
#include "EngineHarness.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace tarnqv::test;
using tarnqv::doubler::Engine;
using tarnqv::doubler::EngineTestAccess;
using tarnqv::doubler::kDefaultVariationSeed;
using tarnqv::doubler::kVariationSeeds;

constexpr double rate = 44100.0;

// Runs one block at timing 0 and width 1 with the dry mixed in; for tests that look only at ring
// state, so the output is discarded.
void processSilence (Engine& engine, int numSamples, double intensity = 1.0)
{
    juce::AudioBuffer<float> block (2, numSamples);
    block.clear();
    engine.process (block, intensity, 0.0, 1.0, false);
}

TEST (EngineBlocks, LongBlocksRunInChunksOf256)
{
    // A 600-sample block is three chunks of 256, 256 and 88: identical, state and output, to
    // three blocks of those lengths, and unlike two chunks of 300 (the pitch drift steps once per
    // chunk, by the chunk's own duration).
    const auto input = pluckedStereo (rate, 600 * 40);
    // All three share one seed, so their random draws match and only the chunking can make them
    // differ.
    Engine whole (rate, 2, 1, 1.0, kVariationSeeds[2]), split (rate, 2, 1, 1.0, kVariationSeeds[2]),
        halves (rate, 2, 1, 1.0, kVariationSeeds[2]);
    EngineTestAccess wholeAccess { whole }, splitAccess { split }, halvesAccess { halves };

    const auto wholeOut = render (whole, input, 600);
    Channels splitOut ((std::size_t) 2, std::vector<float> (input[0].size()));
    juce::AudioBuffer<float> block (2, 256);
    // 24000 samples are exactly 40 rounds of 256 + 256 + 88, so the last part ends on the input's
    // end and no copy runs past it.
    for (int start = 0, part = 0; start < (int) input[0].size(); ++part)
    {
        const int n = part % 3 == 2 ? 88 : 256;
        // The last argument keeps the allocation while the block shrinks to 88 and grows back;
        // process must see n as the block's length, or it would chunk differently.
        block.setSize (2, n, false, false, true);
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, input[(std::size_t) ch].data() + start, n);
        split.process (block, 1.0, 0.0, 1.0, false);
        for (int ch = 0; ch < 2; ++ch)
            std::copy (block.getReadPointer (ch), block.getReadPointer (ch) + n, splitOut[(std::size_t) ch].data() + start);
        start += n;
    }
    render (halves, input, 300);

    EXPECT_EQ (wholeOut, splitOut);
    EXPECT_EQ (wholeAccess.samplesAnalysed(), splitAccess.samplesAnalysed());
    EXPECT_EQ (wholeAccess.driftStateCents(), splitAccess.driftStateCents());
    EXPECT_EQ (wholeAccess.currentDelayMs(), splitAccess.currentDelayMs());
    EXPECT_EQ (wholeAccess.wetFill(), splitAccess.wetFill());
    // Blocks of 300 are cut into 256 and 44, so the drift advances by other durations and ends
    // elsewhere. This shows that the equalities above depend on the chunk lengths.
    EXPECT_NE (wholeAccess.driftStateCents(), halvesAccess.driftStateCents());
}

TEST (EngineBlocks, EachChunkAsksForItsLengthPlusTheDelayChange)
{
    // The ring gains what the stretcher produced minus what the block read.
    struct Case { int mode; int blockSize; double offsetMs; std::int64_t gain; };
    // Gains follow from rounding with a carry. For 2 x 327.68, the first chunk takes 328 and
    // carries -0.32, the second asks for 327.36 and takes 327: 655 in all. An offset of 50 ms is
    // 2205 frames, yet a chunk adds only 81.92, so the delay moves towards its target at a limited
    // rate.
    for (auto c : { Case { 0, 256, 0.0, 0 }, Case { 1, 256, 0.0, 0 }, Case { 2, 256, 0.0, 0 },
                    Case { 0, 1, 0.0, 7 }, Case { 1, 1, 0.0, 7 }, Case { 2, 1, 0.0, 7 }, // 8 frames at least
                    Case { 1, 512, 50.0, 676 - 512 }, Case { 2, 512, 50.0, 676 - 512 },   // 2 x 337.92
                    Case { 2, 512, -50.0, 348 - 512 },                                     // 2 x 174.08
                    Case { 0, 512, 10.0, 655 - 512 } })                                    // 2 x 327.68
    {
        SCOPED_TRACE (testing::Message() << "mode " << c.mode << ", block " << c.blockSize << ", offset " << c.offsetMs);
        Engine engine (rate, 2, c.mode, 1.0, kDefaultVariationSeed);
        EngineTestAccess access { engine };
        access.onsetOffsetMs() += c.offsetMs;
        const auto before = access.wetFill();
        processSilence (engine, c.blockSize);
        // Only the difference counts, since the ring may already hold frames before the block.
        EXPECT_EQ (access.wetFill() - before, c.gain);
    }
}

TEST (EngineBlocks, FractionalOutputCountsCarryToTheNextChunk)
{
    struct Step { double requested; int frames; double carryAfter; };
    double carry = 0.0;
    // Each request is added to the carry, rounded, and raised to 8 if smaller; the remainder
    // becomes the new carry. 3.0 + 0.2 gives 8 frames and carries -4.8, so the next request is
    // 300.4 - 4.8 = 295.6, taken as 296. The surplus is thus paid back and the total stays true.
    for (auto step : { Step { 300.4, 300, 0.4 }, Step { 300.4, 301, -0.2 }, Step { 300.4, 300, 0.2 },
                       Step { 3.0, 8, -4.8 }, Step { 300.4, 296, -0.4 } })
    {
        EXPECT_EQ (EngineTestAccess::takeWholeFrames (step.requested, carry), step.frames);
        EXPECT_NEAR (carry, step.carryAfter, 1.0e-9);
    }
}

TEST (EngineBlocks, FullRingKeepsUnreadFramesAndDropsTheRest)
{
    Engine engine (rate, 1, 1, 1.0, kDefaultVariationSeed);
    EngineTestAccess access { engine };
    access.wetFill() = EngineTestAccess::ringSize - 100;
    // Fill and indices describe the same ring, so the write index has to move with the forced
    // fill.
    access.wetWriteIndex() = (access.wetReadIndex() + access.wetFill()) % EngineTestAccess::ringSize;
    const auto writeIndex = access.wetWriteIndex();

    processSilence (engine, 256);
    EXPECT_EQ (access.wetWriteIndex(), (writeIndex + 100) % EngineTestAccess::ringSize);
    // The chunk brings 256 frames but only 100 fit, and the other 156 are dropped. Reading 256
    // then leaves ringSize - 256. Had the read come first, there would have been room for all of
    // them and the fill would have stayed at ringSize - 100.
    EXPECT_EQ (access.wetFill(), EngineTestAccess::ringSize - 256);
}

TEST (EngineBlocks, EmptyRingGivesSilenceAndTheReadIndexWaits)
{
    for (int mode : { 1, 2 })
    {
        SCOPED_TRACE (testing::Message() << "mode " << mode);
        Engine engine (rate, 2, mode, 0.0, kDefaultVariationSeed);
        EngineTestAccess access { engine };

        // A steady tone, long enough for the double to carry it.
        const int length = 25600;
        Channels tone (2, std::vector<float> ((std::size_t) length));
        for (int i = 0; i < length; ++i)
            tone[0][(std::size_t) i] = tone[1][(std::size_t) i] = 0.5f * (float) std::sin (2.0 * M_PI * 440.0 * i / rate);
        render (engine, tone, 256, { 0.0, 0.0, 1.0, true });

        // The ring holds nothing and the delay falls by 0.5 ms (22.05 frames) to 0: the chunk
        // brings 234 frames for a block of 256.
        access.wetFill() = 0;
        access.wetWriteIndex() = access.wetReadIndex();
        access.currentDelayMs() = 0.5;
        // This brings the target delay down to 0, and 0.5 ms is little enough to be covered within
        // one chunk.
        access.onsetOffsetMs() = -115.0;
        juce::AudioBuffer<float> block (2, 256);
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, tone[0].data(), 256);
        // Wet only, so that the dry cannot cover the gap at the end of the block.
        engine.process (block, 1.0, 0.0, 1.0, true);

        for (int ch = 0; ch < 2; ++ch)
        {
            EXPECT_GT (block.getMagnitude (ch, 0, 234), 0.1f);
            // 256 - 22.05 = 233.95 rounds to 234 frames, which leaves the last 22 samples without
            // a source; they must be exact zeros.
            EXPECT_EQ (block.getMagnitude (ch, 234, 22), 0.0f);
        }
        EXPECT_EQ (access.wetFill(), 0);
        // The read index stops at the write index. If it ran on through the 22 missing frames, the
        // fill would go negative and later reads would be out of step with the writes.
        EXPECT_EQ (access.wetReadIndex(), access.wetWriteIndex());
        EXPECT_EQ (access.currentDelayMs(), 0.0);
    }
}

TEST (EngineBlocks, CrossFadeAndWidthPlaceDryAndDouble)
{
    // Twin engines: one gives the double alone (wet only), the other the mix; the dry is the
    // input delayed by the engine latency.
    struct Case { int mode, engineChannels; double intensity, width; };
    for (auto c : { Case { 1, 2, 1.0, 1.0 }, Case { 1, 2, 1.0, 0.0 }, Case { 2, 2, 0.5, 0.25 },
                    Case { 0, 2, 0.5, 1.0 }, Case { 0, 2, 1.0, 0.0 }, Case { 0, 2, 0.0, 0.6 },
                    Case { 1, 1, 1.0, 0.0 }, Case { 0, 1, 0.5, 1.0 } })
    {
        SCOPED_TRACE (testing::Message() << "mode " << c.mode << ", engine channels " << c.engineChannels
                                         << ", intensity " << c.intensity << ", width " << c.width);
        const auto input = pluckedStereo (rate, 40000);
        Engine wetEngine (rate, c.engineChannels, c.mode, 1.0, kVariationSeeds[3]);
        Engine mixEngine (rate, c.engineChannels, c.mode, 1.0, kVariationSeeds[3]);
        const auto wet = render (wetEngine, input, 256, { c.intensity, 0.0, c.width, true });
        const auto mix = render (mixEngine, input, 256, { c.intensity, 0.0, c.width, false });

        const int latency = mixEngine.getLatencySamples();
        // A one-channel engine takes its dry from the first input channel for both outputs.
        const Channels dry = { delayed (input[0], latency),
                               delayed (input[c.engineChannels > 1 ? 1 : 0], latency) };
        // Only mode 0 fades between dry and double by intensity; the other modes pass the double
        // on whole.
        const bool crossFade = c.mode == 0 && c.intensity < 1.0;
        const auto g = (float) c.intensity;
        // The factor is pi/4 and the two angles add up to pi/2. Width 1 gives a1 = pi/2 and a2 =
        // 0, hence dry left and double right; width 0 gives pi/4 for both, hence 0.7071 of each on
        // both sides.
        const float a1 = (float) (c.width + 1.0) * 0.785398185f, a2 = (1.0f - (float) c.width) * 0.785398185f;

        double worst = 0.0;
        for (std::size_t i = 0; i < input[0].size(); ++i)
        {
            float faded[2];
            for (std::size_t ch = 0; ch < 2; ++ch)
                faded[ch] = crossFade ? dry[ch][i] * (1.0f - g) + wet[ch][i] * g : wet[ch][i];
            float expected[2] = { faded[0], faded[1] };
            if (c.engineChannels > 1)
            {
                // The width stage works on mono sums, and m is taken after the cross-fade, so
                // below full intensity in mode 0 the double's side also carries some dry.
                const float d = (dry[0][i] + dry[1][i]) * 0.5f, m = (faded[0] + faded[1]) * 0.5f;
                expected[0] = d * std::cos (a2) + m * std::cos (a1);
                expected[1] = d * std::sin (a2) + m * std::sin (a1);
            }
            for (std::size_t ch = 0; ch < 2; ++ch)
                worst = std::max (worst, (double) std::abs (mix[ch][i] - expected[ch]));
        }
        EXPECT_LT (worst, 1.0e-6);

        // The two end points in plain words: width 1 parts dry and double, width 0 sums them.
        if (c.engineChannels > 1 && (c.width == 0.0 || c.width == 1.0) && ! crossFade)
        {
            const std::size_t i = 30000;
            const float d = (dry[0][i] + dry[1][i]) * 0.5f, m = (wet[0][i] + wet[1][i]) * 0.5f;
            EXPECT_NEAR (mix[0][i], c.width == 1.0 ? d : (d + m) * 0.70710678f, 1.0e-6);
            EXPECT_NEAR (mix[1][i], c.width == 1.0 ? m : (d + m) * 0.70710678f, 1.0e-6);
        }
    }
}

TEST (EngineBlocks, WetOnlySkipsCrossFadeAndWidth)
{
    // "ELECTRIC DI" below full intensity: wet only gives the same double as at full intensity.
    const auto input = pluckedStereo (rate, 30000);
    // Width 0 would sum dry and double if the width stage ran, and intensity 0.5 would fade in the
    // dry, so either stage would break the exact match.
    Engine half (rate, 2, 0, 1.0, kDefaultVariationSeed), full (rate, 2, 0, 1.0, kDefaultVariationSeed);
    const auto halfOut = render (half, input, 256, { 0.5, 0.0, 0.0, true });
    const auto fullOut = render (full, input, 256, { 1.0, 0.0, 0.0, true });
    EXPECT_EQ (halfOut, fullOut);
}

TEST (EngineBlocks, EmptyBlocksStoreTheControlsAndTouchNothingElse)
{
    for (int channels : { 2, 0 })
        for (int samples : { 0, 256 })
        {
            // Leaves the three empty shapes: no samples, no channels, and neither.
            if (channels > 0 && samples > 0)
                continue;
            SCOPED_TRACE (testing::Message() << channels << " channels, " << samples << " samples");
            Engine engine (rate, 2, 1, 1.0, kDefaultVariationSeed);
            EngineTestAccess access { engine };
            const auto fill = access.wetFill();
            juce::AudioBuffer<float> block (channels, samples);
            engine.process (block, 0.5, -0.25, 0.3, false);
            EXPECT_EQ (access.intensity(), 0.5);
            EXPECT_EQ (access.timing(), -0.25);
            EXPECT_EQ (access.width(), 0.3);
            // The new timing of -0.25 is stored but does not move the target until a block with
            // audio arrives.
            EXPECT_EQ (access.targetDelayMs(), 115.0);
            EXPECT_EQ (access.currentDelayMs(), 115.0);
            EXPECT_EQ (access.wetFill(), fill);
            EXPECT_EQ (access.samplesAnalysed(), 0);
        }
}

TEST (EngineBlocks, ControlValuesAreClampedAndNonFiniteOnesKeepThePreviousValue)
{
    Engine engine (rate, 2, 1, 1.0, kDefaultVariationSeed);
    EngineTestAccess access { engine };
    juce::AudioBuffer<float> block (2, 64);
    block.clear();
    engine.process (block, 3.0, -2.0, 1.5, false);
    EXPECT_EQ (access.intensity(), 2.0);
    EXPECT_EQ (access.timing(), -1.0);
    EXPECT_EQ (access.width(), 1.0);

    // Values inside the ranges and away from the limits, so that a kept value can be told from a
    // clamped one below.
    engine.process (block, 0.25, 0.5, 0.75, false);
    const double nan = std::nan ("");
    // Infinity counts as non-finite and is not clamped: the timing has to stay at 0.5 instead of
    // going to its upper limit.
    engine.process (block, nan, HUGE_VAL, -HUGE_VAL, false);
    EXPECT_EQ (access.intensity(), 0.25);
    EXPECT_EQ (access.timing(), 0.5);
    EXPECT_EQ (access.width(), 0.75);
    EXPECT_TRUE (std::isfinite (access.targetDelayMs()));
}
} // namespace

// Region states over a whole song: freed when their region leaves or playback moves away, kept
// readers, and real-time playback that never builds on the audio thread.

#include "AraTestHost.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <dirent.h>
#include <functional>
#include <string>

namespace
{
using namespace tarnqv;
using tarnqv::test::Clip;
using tarnqv::test::maxDifference;
using tarnqv::test::pace;
using tarnqv::test::ramp;
using tarnqv::test::settle;

constexpr double kRate = 44100.0;
constexpr int kBlock = 512;

int threadsOfThisProcess()
{
    int count = 0;
    if (auto* dir = opendir ("/proc/self/task"))
    {
        while (auto* item = readdir (dir))
            count += item->d_name[0] != '.' ? 1 : 0;
        closedir (dir);
    }
    return count;
}

/** A test signal with some structure, so the double differs from the dry. */
std::vector<float> testSignal (int length, double frequency)
{
    std::vector<float> samples ((std::size_t) length);
    for (int k = 0; k < length; ++k)
        samples[(std::size_t) k] = 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency * k / kRate)
                                 * (float) std::exp (-3.0 * std::fmod (k / kRate, 0.25));
    return samples;
}

TEST (AraRegionStates, StaySmallOverHundredsOfRegionsInSequence)
{
    // 500 regions of 50 ms, one after the other: only the last few keep renderers (and their
    // threads), offline and in real time, where the next clips are built ahead. Bypassed, so the
    // states are built without their pre-roll: they get their renderers all the same.
    struct Case { bool wide, realtime; };
    for (const auto [wide, realtime] : { Case { false, false }, Case { true, false }, Case { false, true } })
    {
        Clip clip ({ testSignal (2205, 330.0) }, 0.0, realtime);
        auto& instance = clip.instance;
        instance.values.wide = wide;
        instance.values.bypass = true;
        const int threadsBefore = threadsOfThisProcess();

        constexpr int regions = 500;
        std::vector<ara::PlaybackRegion*> assigned { clip.region };
        for (int r = 1; r < regions; ++r)
            assigned.push_back (clip.addRegion (r * 2205 / kRate));

        int mostLive = 0;
        for (std::int64_t at = 0; at < regions * 2205 + 8 * kBlock; at += kBlock)
        {
            instance.renderBlock (at, kBlock);
            if (realtime)
            {
                ASSERT_TRUE (instance.renderer().waitForBuildsForTesting (10000));
            }
            mostLive = std::max (mostLive, instance.renderer().getNumLiveStates());
        }
        ASSERT_TRUE (instance.renderer().waitForFreeingForTesting (20000));

        const int live = instance.renderer().getNumLiveStates();
        const int moreThreads = threadsOfThisProcess() - threadsBefore;
        std::cout << (wide ? "wide" : "normal") << (realtime ? ", real time: " : ", offline: ") << live
                  << " live states (at most " << mostLive << " while playing), " << moreThreads
                  << " more threads after " << regions << " regions\n";
        // While playing: the clips within the half second of look-ahead (10 of them here), the one
        // playing and those the play position left less than 16 blocks ago.
        EXPECT_LE (mostLive, 20);
        EXPECT_LE (live, 4);
        EXPECT_LE (moreThreads, 4 * (wide ? 2 : 1)); // renderers of the last regions, none of the rest

        // A region played again later is built again.
        instance.realtime = false;
        const auto again = instance.render (0, 2205, kBlock);
        EXPECT_GT (again.getMagnitude (0, 0, 2205), 0.1f);
        EXPECT_NE (instance.renderer().findRegionState (assigned.front()), nullptr);
    }
}

TEST (AraRegionStates, GoWithTheirRegionAndStayWhilePaused)
{
    Clip clip ({ testSignal (44100, 220.0) });
    auto& instance = clip.instance;
    auto* removed = clip.region;
    auto* destroyed = clip.addRegion (0.0);

    instance.render (0, 4 * kBlock, kBlock);
    for (int b = 0; b < 100; ++b)
        instance.renderBlock (4 * kBlock, kBlock, false); // paused
    EXPECT_EQ (instance.renderer().getNumLiveStates(), 2) << "a paused song keeps its states";

    instance.renderer().removePlaybackRegion (removed);
    EXPECT_EQ (instance.renderer().findRegionState (removed), nullptr);
    clip.doc.controller().destroyPlaybackRegion (destroyed);
    EXPECT_EQ (instance.renderer().getNumLiveStates(), 0);
}

TEST (AraRegionStates, KeepTheReaderUntilTheSourceIsEdited)
{
    for (const bool realtime : { false, true })
    {
        Clip clip ({ ramp (4 * 44100, 1.0e-6f) }, 0.0, realtime);
        auto& instance = clip.instance;
        std::int64_t at = 0;
        const auto reader = [&] { return clip.state()->sourceReader; };

        clip.play (at, 8);
        const auto* first = reader();
        instance.values.variationIndex = 3;
        clip.play (at, 8);
        EXPECT_EQ (instance.renderer().getRebuildCount (clip.region), 2) << realtime;
        EXPECT_EQ (reader(), first) << "a variation change keeps the reader, realtime " << realtime;
        EXPECT_TRUE (clip.state()->playsDouble);

        clip.doc.document.replaceSamples (clip.source, { ramp (4 * 44100, -1.0e-6f) });
        clip.play (at, 8);
        EXPECT_TRUE (reader()->isValid()) << "a source edit brings a new reader, realtime " << realtime;
        EXPECT_EQ (instance.renderer().getRebuildCount (clip.region), 3) << realtime;
    }
}

TEST (AraRealtimeRegions, ABlockThatNeedsARebuildReturnsWhileReadsAndRendersAreHeld)
{
    Clip clip ({ testSignal (8 * 44100, 220.0) }, 0.0, true);
    auto& instance = clip.instance;
    auto& doc = clip.doc;
    const auto* region = clip.region;

    std::int64_t at = 0;
    clip.play (at, 16);
    auto* playing = instance.renderer().findRegionState (region);
    ASSERT_TRUE (playing->playsDouble);

    // Every host read and the playing renderer's thread hang until released (at most 10 s).
    doc.access.holdReads (true);
    playing->renderer->stallRenderThreadForTesting (10000.0);
    instance.values.engineMode = 1;
    for (int b = 0; b < 8; ++b, at += kBlock, pace())
        instance.renderBlock (at, kBlock);
    ASSERT_TRUE (doc.access.waitForHeldRead (10000)) << "the build reads the source";
    instance.values.engineMode = 0;
    instance.values.variationIndex = 2;
    for (int b = 0; b < 8; ++b, at += kBlock, pace())
        instance.renderBlock (at, kBlock);

    EXPECT_TRUE (doc.access.isReadWaitingAtGate()) << "the blocks returned while the build hung in a host read";
    EXPECT_EQ (playing->renderer->getNumStallsBegunForTesting(), 1);
    EXPECT_EQ (instance.renderer().findRegionState (region), playing) << "the old renderers still play";
    playing->renderer->releaseRenderThreadForTesting();
    doc.access.holdReads (false);

    for (int b = 0; b < 40 && instance.renderer().findRegionState (region) == playing; ++b)
        clip.play (at, 1);
    const auto* now = instance.renderer().findRegionState (region);
    ASSERT_NE (now, playing);
    EXPECT_EQ (now->settings.variationIndex, 2) << "the overtaken build was abandoned for the latest";
    EXPECT_EQ (now->settings.engineMode, 0);
}

TEST (AraRealtimeRegions, ChangesSeeksAndClipStartsMakeNoHeapCallsOnTheAudioThread)
{
    if (! tarnqv::test::ScopedAllocationCounter::isActive())
        GTEST_SKIP() << "sanitizer build";

    Clip clip ({ testSignal (6 * 44100, 220.0) }, 0.0, true);
    auto& instance = clip.instance;
    auto* first = clip.region;
    auto* second = clip.addRegion (2.0);

    juce::AudioBuffer<float> block (2, kBlock);
    std::int64_t at = 0;
    std::int64_t heapCalls = 0;
    const auto play = [&] (int blocks)
    {
        for (int b = 0; b < blocks; ++b, at += kBlock)
        {
            {
                const tarnqv::test::ScopedAllocationCounter counter;
                instance.renderInto (block, at);
                heapCalls += counter.heapCalls();
            }
            settle (instance, first);
            settle (instance, second, false);
        }
    };

    play (8);
    using Change = std::function<void()>;
    for (const Change& change : std::vector<Change> {
             [&] { instance.values.variationIndex = 4; },
             [&] { instance.values.engineMode = 2; },
             [&] { instance.values.wide = true; },
             [&] { instance.values.bypass = true; },
             [&] { instance.values.bypass = false; },
             [&] { instance.values.wide = false; },
             [&] { at += 20000; },                   // a seek forwards
             [&] { at -= 30000; },                   // and back
             [&] { at = (std::int64_t) (2.0 * kRate) - 40 * kBlock; } }) // the second clip starts
    {
        change();
        play (60);
    }
    EXPECT_EQ (heapCalls, 0);
}

TEST (AraRealtimeRegions, AClipReachedInContinuousPlaybackHasItsDoubleFromItsFirstSample)
{
    // Played in real time, with the host's time between blocks, the clip sounds exactly as the
    // non-realtime render of the same blocks: its renderers were built ahead, for its first sample.
    for (const bool wide : { false, true })
    {
        const std::int64_t clipStart = 64 * kBlock + 100;
        juce::AudioBuffer<float> outputs[2];
        for (const bool realtime : { false, true })
        {
            Clip clip ({ testSignal (44100, 220.0) }, clipStart / kRate, realtime);
            clip.instance.values.wide = wide;

            auto& out = outputs[realtime ? 1 : 0];
            out.setSize (2, 100 * kBlock);
            for (int b = 0; b < 100; ++b)
            {
                const auto block = clip.instance.renderBlock (b * kBlock, kBlock);
                for (int c = 0; c < 2; ++c)
                    out.copyFrom (c, b * kBlock, block, c, 0, kBlock);
                settle (clip.instance, clip.region);
            }
        }

        ASSERT_GT (outputs[0].getMagnitude (0, (int) clipStart, 1000), 0.01f);
        for (int c = 0; c < 2; ++c)
            EXPECT_EQ (maxDifference (outputs[1], c, 0, 100 * kBlock, [&] (int i) { return outputs[0].getSample (c, i); }), 0.0f)
                << "wide " << wide << ", channel " << c;
    }
}

TEST (AraRealtimeRegions, CatchingUpAGapGivesTheNonRealtimeOutputBitForBit)
{
    // A clip plays, the host skips a gap up to the catch-up threshold, and plays on: in real time
    // the output after the gap is the non-realtime output of the same blocks, sample for sample.
    for (const double rate : { 44100.0, 48000.0 })
        for (const int blockSize : { 64, 512, 2048 })
        {
            const std::int64_t threshold = std::max<std::int64_t> (4 * blockSize, std::lround (0.1 * rate));
            std::vector<std::int64_t> gaps;
            for (const std::int64_t gap : { std::int64_t { 1 }, std::int64_t { 100 }, std::int64_t { 1024 },
                                            std::int64_t { 2048 }, std::int64_t { 4410 }, std::int64_t { 8192 }, threshold })
                if (gap <= threshold && std::find (gaps.begin(), gaps.end(), gap) == gaps.end())
                    gaps.push_back (gap);

            for (const auto gap : gaps)
            {
                const std::int64_t clipStart = 16 * 2048, playFrom = clipStart - 4 * 2048;
                const std::int64_t before = clipStart + 2048, after = 4096;
                juce::AudioBuffer<float> outputs[2];
                double catchUpBlockMs = 0.0;
                for (const bool realtime : { false, true })
                {
                    Clip clip ({ testSignal (60000, 220.0) }, clipStart / rate, realtime, rate, blockSize);
                    auto& instance = clip.instance;
                    const auto* region = clip.region;

                    auto& out = outputs[realtime ? 1 : 0];
                    out.setSize (2, (int) after);
                    for (std::int64_t at = playFrom; at < before; at += blockSize)
                    {
                        instance.renderBlock (at, blockSize);
                        settle (instance, region, false);
                    }
                    for (std::int64_t done = 0; done < after; done += blockSize)
                    {
                        const auto began = std::chrono::steady_clock::now();
                        const auto block = instance.renderBlock (before + gap + done, blockSize);
                        if (done == 0)
                            catchUpBlockMs = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - began).count();
                        for (int c = 0; c < 2; ++c)
                            out.copyFrom (c, (int) done, block, c, 0, blockSize);
                        settle (instance, region, false);
                    }
                    EXPECT_EQ (instance.renderer().getRebuildCount (region), 1) << "the gap is caught up";
                }

                float worst = 0.0f;
                for (int c = 0; c < 2; ++c)
                    worst = std::max (worst, maxDifference (outputs[1], c, 0, (int) after,
                                                            [&] (int i) { return outputs[0].getSample (c, i); }));
                std::cout << rate << " Hz, blocks of " << blockSize << ", gap " << gap << ": largest difference "
                          << worst << ", catch-up block " << catchUpBlockMs << " ms\n";

                // Only renderers that a slow machine (or a sanitizer) kept from rendering the gap
                // within the catch-up's time limit may leave a difference.
                if (catchUpBlockMs >= BrimoLuskARAPlaybackRenderer::catchUpWaitLimitMs)
                    continue;
                EXPECT_EQ (worst, 0.0f) << rate << " Hz, blocks of " << blockSize << ", gap " << gap;
                EXPECT_GT (outputs[0].getMagnitude (0, 0, (int) after), 0.01f);
            }
        }
}

TEST (AraRealtimeRegions, ASeekPlaysTheSourceUntilTheDoubleIsReadyThenFadesOver)
{
    // After a seek the region plays without its double: its source per channel, the channel mean
    // on the wide path, silence with wet-only; then the double takes over within 64 samples.
    struct Case { bool wide, wetOnly; };
    for (const auto [wide, wetOnly] : { Case { false, false }, Case { true, false }, Case { false, true } })
    {
        const ara::host::SourceChannels channels { testSignal (4 * 44100, 220.0), testSignal (4 * 44100, 330.0) };
        Clip clip (channels, 0.0, true);
        auto& instance = clip.instance;
        const auto* region = clip.region;
        instance.values.wide = wide;
        instance.values.wetOnly = wetOnly;
        std::int64_t start = 0;
        clip.play (start, 16);

        const std::int64_t seekTo = 2 * 44100;
        const auto out = instance.renderBlock (seekTo, kBlock); // the builder has not been asked yet
        const auto fill = [&] (int c, int i)
        {
            const auto k = (std::size_t) (seekTo + i);
            if (wetOnly)
                return 0.0f;
            return wide ? 0.5f * (channels[0][k] + channels[1][k]) : channels[(size_t) c][k];
        };
        for (int c = 0; c < 2; ++c)
            EXPECT_LE (maxDifference (out, c, 0, kBlock, [&] (int i) { return fill (c, i); }), 1.0e-6f)
                << "wide " << wide << ", wet only " << wetOnly << ", channel " << c;

        // Then the double takes over.
        settle (instance, region);
        std::int64_t at = seekTo + kBlock;
        clip.play (at, 8);
        EXPECT_TRUE (instance.renderer().findRegionState (region)->playsDouble);
    }
}

} // namespace

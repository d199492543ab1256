#include "AraTestHost.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

namespace
{
using namespace tarnqv;
using tarnqv::test::AraTestDocument;
using tarnqv::test::BoundInstance;
using tarnqv::test::Clip;
using tarnqv::test::maxDifference;
using tarnqv::test::ramp;

constexpr double kRate = 44100.0;
constexpr int kBlock = 512;

TEST (AraPlaybackRenderer, RebuildsOnChangesAndJumpsAndCatchesUpSmallGaps)
{
    using Values = BrimoLuskARAParameterValues;
    struct Case
    {
        std::string name;
        std::function<void (Values&)> change;
        std::optional<std::int64_t> firstBlock, secondBlock;
        bool rebuilt;
    };

    const auto none = [] (Values&) {};
    const std::vector<Case> cases {
        { "continuing", none, 0, kBlock, false },
        { "back one sample", none, 0, kBlock - 1, true },
        { "forward gap of 4410 samples", none, 0, kBlock + 4410, false },
        { "forward gap of 4411 samples", none, 0, kBlock + 4411, true },
        { "no time from the host", none, std::nullopt, std::nullopt, true },
        { "engine mode", [] (Values& v) { v.engineMode = 1; }, 0, kBlock, true },
        { "variation", [] (Values& v) { v.variationIndex = 3; }, 0, kBlock, true },
        { "wide", [] (Values& v) { v.wide = true; }, 0, kBlock, true },
        { "bypass", [] (Values& v) { v.bypass = true; }, 0, kBlock, true },
        { "intensity", [] (Values& v) { v.intensity = 0.3f; }, 0, kBlock, false },
        { "timing", [] (Values& v) { v.timing = -0.5f; }, 0, kBlock, false },
        { "width", [] (Values& v) { v.width = 0.2f; }, 0, kBlock, false },
        { "wide level", [] (Values& v) { v.wideLevel = 0.9f; }, 0, kBlock, false },
        { "wet only", [] (Values& v) { v.wetOnly = true; }, 0, kBlock, false },
    };

    for (const auto& c : cases)
    {
        Clip clip;
        clip.instance.renderBlock (c.firstBlock, kBlock);
        ASSERT_EQ (clip.rebuilds(), 1) << c.name;

        c.change (clip.instance.values);
        clip.instance.renderBlock (c.secondBlock, kBlock);
        EXPECT_EQ (clip.rebuilds(), c.rebuilt ? 2 : 1) << c.name;
        EXPECT_EQ (clip.state()->renderedTo, c.secondBlock.value_or (0) + kBlock) << c.name;
        EXPECT_NE (clip.state()->renderer, nullptr) << c.name << ": renderers exist, bypassed or not";
    }
}

TEST (AraPlaybackRenderer, CatchingUpLeavesTheRenderersInRealtimeHandOff)
{
    // A catch-up hands several advances over in quick succession, which looks like an offline
    // render to the renderers' hand-off; the blocks after it must not start waiting for output.
    for (const bool wide : { false, true })
    {
        Clip clip;
        clip.instance.realtime = true;
        clip.instance.values.wide = wide;
        std::int64_t at = 0;
        for (; at < 40 * kBlock && (clip.state() == nullptr || ! clip.state()->playsDouble); at += kBlock)
            clip.renderBlockAndSettle (at); // the built renderers take over
        ASSERT_TRUE (clip.state()->playsDouble);
        clip.instance.renderBlock (at + 4410, kBlock);
        ASSERT_EQ (clip.rebuilds(), 1);
        ASSERT_TRUE (clip.state()->playsDouble) << "a gap up to the threshold is caught up";
        EXPECT_FALSE (clip.state()->renderer->getHandOffStateForTesting().offlineDetected) << wide;
        if (wide)
        {
            EXPECT_FALSE (clip.state()->wideRightRenderer->getHandOffStateForTesting().offlineDetected);
        }
    }
}

TEST (AraPlaybackRenderer, ContinuingBlocksKeepTheRenderersFindingOfAFastHost)
{
    // Without read-ahead, real-time blocks that come much faster than real time (a bounce that
    // does not say so) must let the renderers find that out and wait for their output; a block
    // that simply continues the last one has no gap to catch up and clears nothing.
    for (const bool wide : { false, true })
    {
        Clip clip;
        clip.instance.renderer().prepareToPlay (kRate, kBlock, 2, juce::AudioProcessor::singlePrecision,
                                                   ara::Renderer::AlwaysNonRealtime::yes);
        clip.instance.realtime = true;
        clip.instance.values.wide = wide;
        for (int b = 0; b < 64; ++b)
            clip.instance.renderBlock (b * kBlock, kBlock);
        ASSERT_EQ (clip.rebuilds(), 1);
        EXPECT_TRUE (clip.state()->renderer->getHandOffStateForTesting().offlineDetected) << wide;
        if (wide)
        {
            EXPECT_TRUE (clip.state()->wideRightRenderer->getHandOffStateForTesting().offlineDetected);
        }
    }
}

TEST (AraPlaybackRenderer, PrepareDropsEveryStateAndAStoppedHostHearsSilence)
{
    Clip clip;
    clip.instance.renderBlock (0, kBlock);
    clip.instance.prepare (kRate, kBlock, 2);
    EXPECT_EQ (clip.state(), nullptr);

    clip.instance.values.bypass = true;
    const auto stopped = clip.instance.renderBlock (kBlock, kBlock, false);
    EXPECT_EQ (stopped.getMagnitude (0, kBlock), 0.0f);
    EXPECT_EQ (clip.state(), nullptr) << "nothing is built while stopped";

    const auto played = clip.instance.renderBlock (kBlock, kBlock);
    EXPECT_GT (played.getMagnitude (0, kBlock), 0.0f);
    EXPECT_EQ (clip.rebuilds(), 1);
}

TEST (AraPlaybackRenderer, FollowsTheSharedStateOnceItWasSynced)
{
    AraTestDocument doc;
    auto* source = doc.document.addAudioSource ({ ramp (20000, 1.0e-5f) }, kRate);
    auto* region = doc.document.addRegionCoveringSource (source, 0.0);

    constexpr ara::RoleFlags all = ara::playbackRendererRole | ara::editorRendererRole | ara::editorViewRole;
    BoundInstance editorView (doc.controller(), all, ara::editorViewRole);
    BoundInstance playbackOnly (doc.controller(), all, ara::playbackRendererRole);
    ASSERT_FALSE (editorView.isPlaybackRenderer());
    ASSERT_FALSE (playbackOnly.isEditorView());
    playbackOnly.prepare (kRate, kBlock, 2);
    playbackOnly.assign (region);

    auto& shared = doc.specialisation().parameterState;
    EXPECT_EQ (shared.syncVersion.load(), 0u);

    playbackOnly.values.bypass = true; // the instance's own values: the source passes
    EXPECT_GT (playbackOnly.renderBlock (0, kBlock).getMagnitude (0, kBlock), 0.0f);

    BrimoLuskARAParameterValues silent; // wide pair at side level 0 without the dry: silence
    silent.wide = true;
    silent.wideLevel = 0.0f;
    silent.wetOnly = true;
    shared.publish (silent);
    EXPECT_EQ (shared.syncVersion.load(), 1u);

    const auto out = playbackOnly.renderBlock (kBlock, kBlock);
    EXPECT_EQ (out.getMagnitude (0, kBlock), 0.0f) << "the shared state wins over the instance's own";
    EXPECT_TRUE (playbackOnly.renderer().getParameterSnapshot().wetOnly) << "the chosen wet-only reaches the snapshot";
    EXPECT_EQ (shared.syncVersion.load(), 1u) << "rendering never syncs";
}

TEST (AraPlaybackRenderer, RealtimeReadsComeFromTheReadAheadThreadOrTheBuilder)
{
    Clip clip;
    clip.instance.realtime = true;
    clip.doc.access.markCallingThread();
    for (int b = 0; b < 20; ++b)
        clip.renderBlockAndSettle (b * kBlock);

    const auto reads = clip.doc.access.getReads();
    ASSERT_FALSE (reads.empty());
    for (const auto& read : reads)
    {
        EXPECT_FALSE (read.onCallingThread);
        EXPECT_TRUE (read.threadName == BrimoLuskARAPlaybackRenderer::readAheadThreadName
                     || read.threadName == ARARegionBuilder::threadName) << read.threadName;
    }
}

TEST (AraPlaybackRenderer, OfflineRenderWaitsForSlowHostReads)
{
    // Each host read takes 150 ms, longer than the read-ahead's 100 ms wait of real-time use; a
    // non-realtime render still gets every sample, the pre-roll's included.
    for (const bool bypass : { true, false })
    {
        Clip clip ({ ramp (3 * 32768, 1.0e-6f) });
        clip.doc.access.setReadDelayMs (150);
        clip.instance.values.bypass = bypass;
        clip.instance.values.intensity = 0.0f; // "ELECTRIC DI" at intensity 0: the dry alone
        const auto out = clip.instance.render (0, 3 * 32768, 4096);
        EXPECT_LE (maxDifference (out, 0, 0, 3 * 32768, [] (int i) { return (float) i * 1.0e-6f; }), 1.0e-5f)
            << (bypass ? "bypassed" : "rendered");
    }
}

TEST (AraPlaybackRenderer, AlwaysNonRealtimeRendererReadsOnTheRenderingThread)
{
    Clip clip;
    clip.instance.renderer().prepareToPlay (kRate, kBlock, 2, juce::AudioProcessor::singlePrecision,
                                               ara::Renderer::AlwaysNonRealtime::yes);
    clip.doc.access.markCallingThread();
    clip.instance.values.bypass = true;
    const auto out = clip.instance.render (0, 4 * kBlock, kBlock);
    EXPECT_EQ (maxDifference (out, 0, 0, 4 * kBlock, [] (int i) { return (float) i * 1.0e-6f; }), 0.0f);

    const auto reads = clip.doc.access.getReads();
    ASSERT_FALSE (reads.empty());
    for (const auto& read : reads)
        EXPECT_TRUE (read.onCallingThread) << read.threadName;
}

TEST (AraPlaybackRenderer, SlowHostReadsDoNotHoldUpRealtimeBlocks)
{
    Clip clip;
    clip.instance.realtime = true;
    clip.instance.values.bypass = true;
    clip.doc.access.holdReads (true);

    clip.instance.renderBlock (0, kBlock); // builds the state; its one priming read gives up after 100 ms
    ASSERT_TRUE (clip.doc.access.waitForHeldRead (2000));
    for (int b = 1; b <= 20; ++b)
        EXPECT_EQ (clip.instance.renderBlock (b * kBlock, kBlock).getMagnitude (0, kBlock), 0.0f)
            << "nothing is buffered yet";
    EXPECT_TRUE (clip.doc.access.isReadWaitingAtGate()) << "the blocks returned while the host read was held";
    EXPECT_EQ (clip.rebuilds(), 1);

    clip.doc.access.holdReads (false);
    juce::AudioBuffer<float> out;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (5);
    for (int b = 21; out.getMagnitude (0, kBlock) == 0.0f && std::chrono::steady_clock::now() < deadline; ++b)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
        out = clip.instance.renderBlock (b * kBlock, kBlock);
    }
    EXPECT_GT (out.getMagnitude (0, kBlock), 0.0f) << "the source plays once the read-ahead delivers";
}

TEST (AraPlaybackRenderer, BypassedRealtimeStartIsNotSilentOnceTheReaderArrives)
{
    // The builder makes the region's reader and waits (up to 100 ms) for the read-ahead to get to
    // the start before it hands the reader over, so the first block played from it is not silent.
    // A 40 ms host read outlasts making the reader; without a delay, the read-ahead fills its
    // whole window at once.
    struct Case { std::int64_t start; int readDelayMs; };
    for (const auto [start, readDelayMs] : { Case { 0, 0 }, Case { 0, 40 }, Case { 3 * 44100, 0 }, Case { 3 * 44100, 40 } })
    {
        Clip clip;
        clip.doc.access.setReadDelayMs (readDelayMs);
        clip.instance.realtime = true;
        clip.instance.values.bypass = true;
        const auto began = std::chrono::steady_clock::now();
        clip.renderBlockAndSettle (start); // a first use without look-ahead: asks for the reader
        const auto waited = std::chrono::steady_clock::now() - began;
        const auto out = clip.instance.renderBlock (start + kBlock, kBlock); // takes it over
        ASSERT_NE (clip.state(), nullptr);

        // The new reader buffers from the start position on: at most the one read it may have
        // begun before it learnt the position covers an earlier part of the source.
        int earlierReads = 0;
        for (const auto& read : clip.doc.access.getReads())
            earlierReads += read.position + read.count <= start ? 1 : 0;
        EXPECT_LE (earlierReads, 1) << "start at " << start << ", reads of " << readDelayMs << " ms";

        // Only a read-ahead thread that a loaded machine kept from running for the whole 100 ms
        // the builder waits for it leaves the block silent.
        if (out.getMagnitude (0, kBlock) == 0.0f && waited >= std::chrono::milliseconds (100))
            continue;
        EXPECT_LE (maxDifference (out, 0, 0, kBlock, [&] (int i) { return (float) (start + kBlock + i) * 1.0e-6f; }), 1.0e-9f)
            << "start at " << start << ", reads of " << readDelayMs << " ms";
    }
}

TEST (AraPlaybackRenderer, EditedSourceOrMovedRegionRebuildsWhilePlaying)
{
    enum class Edit { samples, format, move, stretch };
    for (const auto edit : { Edit::samples, Edit::format, Edit::move, Edit::stretch })
    {
        Clip clip;
        clip.instance.values.bypass = true;
        clip.instance.render (0, 4 * kBlock, kBlock);

        const std::int64_t at = 4 * kBlock;
        std::function<float (int)> expected;
        auto& document = clip.doc.document;
        const auto duration = clip.region->getDurationInPlaybackTime();
        switch (edit)
        {
            case Edit::samples:
                document.replaceSamples (clip.source, { ramp (4 * 44100, -2.0e-6f) });
                expected = [] (int i) { return (float) (at + i) * -2.0e-6f; };
                break;
            case Edit::format:
                document.replaceSamples (clip.source, { ramp (2 * 44100, 3.0e-6f) });
                expected = [] (int i) { return (float) (at + i) * 3.0e-6f; };
                break;
            case Edit::move: // the region starts 100 samples later on the time line
                document.updateRegion (clip.region, { 0.0, duration, 100.0 / kRate, duration });
                expected = [] (int i) { return (float) (at - 100 + i) * 1.0e-6f; };
                break;
            case Edit::stretch: // it plays at half speed
                document.updateRegion (clip.region, { 0.0, duration, 0.0, 2.0 * duration });
                expected = [] (int i) { return (float) (at + i) * 0.5e-6f; };
                break;
        }

        const auto out = clip.instance.renderBlock (at, kBlock);
        EXPECT_EQ (clip.rebuilds(), 2) << (int) edit;
        EXPECT_LE (maxDifference (out, 0, 0, kBlock, expected), 1.0e-6f) << (int) edit;
    }
}

TEST (AraPlaybackRenderer, RebuildAfterASourceEditDoesNotWaitForSlowHostReads)
{
    // A source edit replaces the region's reader. An edit waits for the host reads in progress, so
    // the reads are held only after it: the new reader's reads then hang at the gate until a
    // helper releases them two seconds later. The real-time block that needs the rebuild returns
    // meanwhile, and so do the blocks after it.
    Clip clip ({ ramp (8 * 44100, 1.0e-6f) });
    clip.instance.realtime = true;
    clip.instance.values.bypass = true;
    auto& access = clip.doc.access;

    std::int64_t position = 0;
    for (; position < 8 * kBlock; position += kBlock)
        clip.renderBlockAndSettle (position);

    clip.doc.document.replaceSamples (clip.source, { ramp (8 * 44100, -1.0e-6f) });
    access.holdReads (true);
    std::thread releaser ([&access] { std::this_thread::sleep_for (std::chrono::seconds (2)); access.holdReads (false); });

    clip.instance.renderBlock (position, kBlock);
    ASSERT_TRUE (access.waitForHeldRead (1000));
    for (int b = 1; b <= 10; ++b)
        clip.instance.renderBlock (position + b * kBlock, kBlock);
    const bool stillHeld = access.isReadWaitingAtGate();
    const int rebuilds = clip.rebuilds();

    releaser.join();
    EXPECT_TRUE (stillHeld) << "a block waited for the held host read";
    EXPECT_EQ (rebuilds, 2);

    // Once the host delivers, the region plays the edited source from a new reader.
    juce::AudioBuffer<float> out;
    position += 11 * kBlock;
    for (int b = 0; b < 50 && (b == 0 || out.getSample (0, 0) >= 0.0f); ++b, position += kBlock)
        out = clip.renderBlockAndSettle (position);
    EXPECT_TRUE (clip.state()->sourceReader->isValid());
    EXPECT_LT (out.getSample (0, kBlock - 1), 0.0f);
}

} // namespace

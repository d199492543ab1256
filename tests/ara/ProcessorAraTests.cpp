#include "BoundProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace
{
using namespace tarnqv;
using tarnqv::test::AraTestDocument;
using tarnqv::test::BoundProcessor;
using tarnqv::test::maxDifference;
using tarnqv::test::setParameter;

constexpr double kRate = 44100.0;
constexpr int kBlock = 512;
constexpr ara::RoleFlags kAllRoles = ara::playbackRendererRole | ara::editorRendererRole | ara::editorViewRole;

std::vector<float> sine (int length, double frequency)
{
    std::vector<float> samples ((std::size_t) length);
    for (int k = 0; k < length; ++k)
        samples[(std::size_t) k] = 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency * k / kRate);
    return samples;
}

TEST (AraProcessor, BoundBeforePrepareItReportsNoLatencyAndPlaysRegionsInTime)
{
    AraTestDocument doc;
    {
        auto processor = tarnqv::test::makeProcessor (tarnqv::test::Layout::monoToStereo);
        tarnqv::test::prepare (*processor, kRate, kBlock);
        EXPECT_EQ (processor->getReportedLatencySamples(), 12696);
        processor->bindToARA (doc.controller(), 0, 0);
        tarnqv::test::prepare (*processor, kRate, kBlock);
        EXPECT_EQ (processor->getReportedLatencySamples(), 0) << "prepared while bound";
    }

    auto* source = doc.document.addAudioSource ({ sine (8000, 220.0) }, kRate);
    auto* region = doc.document.addRegionCoveringSource (source, 1000.0 / kRate);

    juce::AudioBuffer<float> outputs[2];
    for (const bool bypass : { true, false })
    {
        BoundProcessor bound (doc.controller());
        bound.renderer()->addPlaybackRegion (region);
        setParameter (*bound.processor, "intensity", 0.0f); // "ELECTRIC DI" at intensity 0: the dry alone
        setParameter (*bound.processor, "bypass", bypass ? 1.0f : 0.0f);
        bound.prepare (kRate, kBlock);
        EXPECT_EQ (bound.processor->getReportedLatencySamples(), 0);
        EXPECT_TRUE (bound.processor->isBoundToAra());
        outputs[bypass ? 1 : 0] = bound.render (0, 10000, kBlock);
    }

    const auto& bypassed = outputs[1];
    EXPECT_EQ (maxDifference (bypassed, 0, 0, 10000, [] (int i) {
                   return i >= 1000 && i < 9000 ? 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * (i - 1000) / kRate) : 0.0f;
               }), 0.0f) << "bypass in the ARA path is the source in place, not the delayed input";
    for (int c = 0; c < 2; ++c)
        EXPECT_LE (maxDifference (outputs[0], c, 0, 10000, [&] (int i) { return bypassed.getSample (c, i); }), 1.0e-5f);
}

TEST (AraProcessor, EditorViewInstanceSyncsTheDocumentAndPlaybackOnlyInstancesFollow)
{
    AraTestDocument doc;
    auto* source = doc.document.addAudioSource ({ sine (20000, 220.0) }, kRate);
    auto& shared = doc.specialisation().parameterState;

    BoundProcessor editorView (doc.controller(), kAllRoles, ara::editorViewRole);
    BoundProcessor playbackOnly (doc.controller(), kAllRoles, ara::playbackRendererRole);
    playbackOnly.renderer()->addPlaybackRegion (doc.document.addRegionCoveringSource (source, 0.0));
    editorView.prepare (kRate, kBlock);
    playbackOnly.prepare (kRate, kBlock);

    // A playback-only instance never writes the shared state, not from a block, not from an editor.
    setParameter (*playbackOnly.processor, "bypass", 1.0f);
    const auto ownValues = playbackOnly.renderBlock (0, kBlock);
    playbackOnly.processor->syncAraParametersFromUi();
    EXPECT_EQ (shared.syncVersion.load(), 0u);
    EXPECT_GT (ownValues.getMagnitude (0, kBlock), 0.1f) << "unsynced: the instance's own bypass passes the source";

    // The editor-view instance writes it at every block and every editor tick.
    setParameter (*editorView.processor, "variation", 6.0f);
    setParameter (*editorView.processor, "timing", -100.0f);
    setParameter (*editorView.processor, "width", 30.0f);
    setParameter (*editorView.processor, "wide", 1.0f);
    setParameter (*editorView.processor, "wide_level", 0.0f);
    setParameter (*editorView.processor, "wet_only", 1.0f);
    for (int b = 0; b < 3; ++b)
        editorView.renderBlock (b * kBlock, kBlock);
    EXPECT_EQ (shared.syncVersion.load(), 3u);
    editorView.processor->syncAraParametersFromUi();
    EXPECT_EQ (shared.syncVersion.load(), 4u);

    const auto synced = shared.load();
    EXPECT_EQ (synced.engineMode, 0);
    EXPECT_EQ (synced.variationIndex, 6);
    EXPECT_EQ (synced.intensity, 1.0f);
    EXPECT_EQ (synced.timing, -1.0f);
    EXPECT_EQ (synced.width, 0.3f);
    EXPECT_TRUE (synced.wide);
    EXPECT_EQ (synced.wideLevel, 0.0f);
    EXPECT_TRUE (synced.wetOnly);
    EXPECT_FALSE (synced.bypass);

    // The playback-only instance now renders the synced settings: the wide pair at side level 0
    // without the dry is silence, whatever its own bypass says.
    const auto followed = playbackOnly.renderBlock (kBlock, kBlock);
    EXPECT_EQ (followed.getMagnitude (0, kBlock), 0.0f);
    EXPECT_EQ (shared.syncVersion.load(), 4u);
}

TEST (AraProcessor, SnapshotTakesTheClampedValuesAndThePrefetchFlagAlone)
{
    AraTestDocument doc;
    BoundProcessor bound (doc.controller());
    setParameter (*bound.processor, "mode", 1.0f);
    setParameter (*bound.processor, "vocal_renderer", 1.0f);
    setParameter (*bound.processor, "intensity", 80.0f);
    setParameter (*bound.processor, "variation", 3.0f);
    bound.prepare (kRate, kBlock, true);

    bound.renderBlock (0, kBlock, false);
    const auto& snapshot = bound.renderer()->getParameterSnapshot();
    EXPECT_EQ (snapshot.engineMode, 2);
    EXPECT_EQ (snapshot.variationIndex, 3);
    EXPECT_EQ (snapshot.intensity, 0.8f);
    EXPECT_FALSE (bound.renderer()->isPrefetchRendering()) << "the non-realtime flag is not folded in";

    bound.processor->setPrefetchProcessing (true);
    bound.renderBlock (kBlock, kBlock, false);
    EXPECT_TRUE (bound.renderer()->isPrefetchRendering());
}

TEST (AraProcessor, ReleaseDropsTheRegionsAndALostDocumentFallsBackToTheNormalPath)
{
    auto doc = std::make_unique<AraTestDocument>();
    auto* region = doc->document.addRegionCoveringSource (doc->document.addAudioSource ({ sine (20000, 220.0) }, kRate), 0.0);
    BoundProcessor bound (doc->controller());
    bound.renderer()->addPlaybackRegion (region);
    bound.prepare (kRate, kBlock);

    bound.renderBlock (0, kBlock);
    ASSERT_NE (bound.renderer()->findRegionState (region), nullptr);
    bound.processor->releaseResources();
    EXPECT_EQ (bound.renderer()->findRegionState (region), nullptr);

    bound.prepare (kRate, kBlock);
    EXPECT_GT (bound.renderBlock (0, kBlock).getMagnitude (0, kBlock), 0.0f);

    doc.reset(); // the host closes the document: the instance is unbound
    EXPECT_FALSE (bound.processor->isBoundToAra());
    bound.renderBlock (kBlock, kBlock);
    EXPECT_EQ (bound.processor->getReportedLatencySamples(), 12696) << "the block took the normal path";
}

} // namespace

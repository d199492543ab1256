/*
 * Exercises the ARA layer with a controller made for the tests: LayerTestController supplies a
 * factory identity and a one-string archive, and layerFactory() turns it into the factory that the
 * host documents are made from. A HostDocument plays the host's part and gets its samples from a
 * TestAudioAccess, which records reads and can be made to fail. A LayerInstance binds to the
 * document's controller and gets its roles from that. The audio access has to outlive the
 * document, while the document may go before an instance bound to it.
 */
#include "TestAudioAccess.h"

#include "ara/AudioAccess.h"
#include "ara/DocumentController.h"
#include "ara/ProcessorExtension.h"
#include "ara/TimeConversion.h"
#include "ara/host/HostDocument.h"
#include "ara/host/HostPlayHead.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
using namespace tarnqv;

class LayerTestController : public ara::DocumentControllerSpecialisation
{
public:
    using DocumentControllerSpecialisation::DocumentControllerSpecialisation;

    static ara::FactoryIdentity factoryIdentity()
    {
        ara::FactoryIdentity identity;
        identity.plugInName = "Layer Test";
        identity.manufacturerName = "Tests";
        identity.informationURL = "https://example.invalid";
        identity.version = "0.1";
        identity.factoryID = "invalid.example.layertest.arafactory";
        identity.documentArchiveID = "invalid.example.layertest.archive.2";
        // Newlines separate the entries. The blank line in the middle and the newline at the end
        // add none, so the factory lists two IDs.
        identity.compatibleDocumentArchiveIDs = "invalid.example.layertest.archive.1\n\ninvalid.example.old\n";
        // Each content type is the bit at its enumerator's value. The factory unpacks the mask
        // into an array, notes before keySignatures.
        identity.analyzeableContentTypes = (1u << (int) ara::ContentType::notes) | (1u << (int) ara::ContentType::keySignatures);
        identity.playbackTransformations = ara::playbackTransformationTimestretch;
        return identity;
    }

    // Keeps what the last restore read, for comparison with what the store wrote.
    std::string restored;

protected:
    bool doRestoreObjectsFromStream (ara::ArchiveInputStream& input, const ara::RestoreObjectsFilter*) override
    {
        restored = input.readEntireStreamAsString().toStdString();
        return true;
    }

    bool doStoreObjectsToStream (ara::ArchiveOutputStream& output, const ara::StoreObjectsFilter*) override
    {
        return output.writeString ("layer archive");
    }
};

const ara::Factory& layerFactory()
{
    return *ara::DocumentControllerSpecialisation::createARAFactory<LayerTestController>();
}

/** A plug-in instance with only the ARA side, its helpers callable from the test. */
struct LayerInstance : ara::ProcessorExtension
{
    using ProcessorExtension::prepareToPlayForARA;
    using ProcessorExtension::processBlockForARA;
    using ProcessorExtension::releaseResourcesForARA;
};

// Members are destroyed in reverse order, so the document goes while the access it was given still
// exists.
struct AraLayerDocument : ::testing::Test
{
    test::TestAudioAccess access;
    ara::host::HostDocument document { layerFactory(), access };
};

TEST (AraLayerFactory, DescribesItselfFromTheIdentity)
{
    const auto& factory = layerFactory();
    EXPECT_EQ (&factory, &layerFactory());
    EXPECT_EQ (factory.lowestSupportedApiGeneration, 3);
    EXPECT_EQ (factory.highestSupportedApiGeneration, 4);
    EXPECT_STREQ (factory.plugInName, "Layer Test");
    EXPECT_STREQ (factory.documentArchiveID, "invalid.example.layertest.archive.2");
    ASSERT_EQ (factory.compatibleDocumentArchiveIDsCount, 2u);
    EXPECT_STREQ (factory.compatibleDocumentArchiveIDs[0], "invalid.example.layertest.archive.1");
    EXPECT_STREQ (factory.compatibleDocumentArchiveIDs[1], "invalid.example.old");
    ASSERT_EQ (factory.analyzeableContentTypesCount, 2u);
    EXPECT_EQ (factory.analyzeableContentTypes[0], ara::ContentType::notes);
    EXPECT_EQ (factory.analyzeableContentTypes[1], ara::ContentType::keySignatures);
    EXPECT_EQ (factory.supportedPlaybackTransformationFlags, ara::playbackTransformationTimestretch);
    EXPECT_FALSE (factory.supportsStoringAudioFileChunks);

    // Declared before the controller, which is destroyed by hand below, so the host instance is
    // still there when the controller goes. No HostDocument owns this controller.
    ara::DocumentControllerHostInstance host;
    auto* controller = factory.createDocumentController (&host);
    ASSERT_NE (controller, nullptr);
    EXPECT_NE (ara::DocumentControllerSpecialisation::getSpecialisedDocumentController<LayerTestController> (controller), nullptr);
    EXPECT_EQ (controller->getPlugInEntry()->getFactory(), &factory);
    factory.destroyDocumentController (controller);
}

// A role is granted when its bit is missing from known or set in assigned. With playback and
// editor view known and playback alone assigned, playback is granted because it is assigned, the
// editor renderer because the host doesn't know it, and the editor view is refused.
TEST_F (AraLayerDocument, BindingGrantsRolesTheHostDoesNotKnowOrAssigns)
{
    using namespace ara;
    constexpr RoleFlags all = playbackRendererRole | editorRendererRole | editorViewRole;
    struct Case { RoleFlags known, assigned; bool playback, editorRenderer, editorView; };
    for (const auto& c : { Case { 0, 0, true, true, true },
                           Case { all, 0, false, false, false },
                           Case { all, playbackRendererRole, true, false, false },
                           Case { all, editorViewRole, false, false, true },
                           Case { playbackRendererRole | editorViewRole, playbackRendererRole, true, true, false },
                           Case { editorViewRole, all, true, true, true } })
    {
        // Each case needs a new instance, since a second bind is refused whatever roles it names.
        LayerInstance instance;
        ASSERT_TRUE (instance.bindToARA (document.getDocumentController(), c.known, c.assigned));
        EXPECT_TRUE (instance.isBoundToARA());
        EXPECT_EQ (instance.isPlaybackRenderer(), c.playback) << c.known << " " << c.assigned;
        EXPECT_EQ (instance.isEditorRenderer(), c.editorRenderer) << c.known << " " << c.assigned;
        EXPECT_EQ (instance.isEditorView(), c.editorView) << c.known << " " << c.assigned;
        EXPECT_FALSE (instance.bindToARA (document.getDocumentController(), 0, 0)) << "binds once";
    }
}

TEST (AraLayerBinding, HelpersReportTheBindingAndAControllerThatGoesUnbinds)
{
    test::TestAudioAccess access;
    // Held by pointer so that the test can destroy the document while the instance still exists.
    auto document = std::make_unique<ara::host::HostDocument> (layerFactory(), access);
    LayerInstance instance;
    juce::AudioBuffer<float> block (2, 64);
    ara::host::HostPlayHead playHead;

    EXPECT_FALSE (instance.prepareToPlayForARA (44100.0, 64, 2, juce::AudioProcessor::singlePrecision));
    EXPECT_FALSE (instance.processBlockForARA (block, juce::AudioProcessor::Realtime::yes, &playHead));

    instance.bindToARA (document->getDocumentController(), 0, 0);
    EXPECT_TRUE (instance.prepareToPlayForARA (44100.0, 64, 2, juce::AudioProcessor::singlePrecision));
    EXPECT_TRUE (instance.processBlockForARA (block, juce::AudioProcessor::Realtime::yes, &playHead));
    EXPECT_TRUE (instance.processBlockForARA (block, juce::AudioProcessor::Realtime::yes, nullptr));
    EXPECT_TRUE (instance.releaseResourcesForARA());

    // The controller goes with its document. The instance has to drop its binding and roles
    // without being told by the test, so that processBlockForARA() returns false again instead of
    // using a dead controller.
    document.reset();
    EXPECT_FALSE (instance.isBoundToARA());
    EXPECT_FALSE (instance.isPlaybackRenderer());
    EXPECT_FALSE (instance.processBlockForARA (block, juce::AudioProcessor::Realtime::yes, &playHead));
}

// Halves round towards positive infinity on both sides of zero: half a sample gives 1 and minus
// half a sample gives 0, where std::round would give -1. At -0.51 samples the nearest position is
// -1.
TEST (AraLayerTime, SamplePositionRoundsHalfUp)
{
    struct Case { double time, rate; std::int64_t sample; };
    for (const auto& c : { Case { 0.0, 44100, 0 }, Case { 1.0, 44100, 44100 }, Case { 0.5 / 44100, 44100, 1 },
                           Case { 0.49 / 44100, 44100, 0 }, Case { -0.5 / 48000, 48000, 0 },
                           Case { -0.51 / 48000, 48000, -1 }, Case { 2.5, 48000, 120000 } })
        EXPECT_EQ (ara::samplePositionAtTime (c.time, c.rate), c.sample) << c.time << " s at " << c.rate;
}

TEST_F (AraLayerDocument, RegionSampleRangeAndRemovalFromRenderers)
{
    auto* source = document.addAudioSource ({ std::vector<float> (1000) }, 48000.0);
    auto* region = document.addPlaybackRegion (document.addAudioModification (source),
                                               { 0.0, 1.0, 100.5 / 44100, 512.0 / 44100 });
    // The range follows the region's playback time at the rate asked for, not the source's rate or
    // its 1000 frames. The start, 100.5, rounds to 101 and the end, 612.5, to 613, so the length
    // stays 512.
    const auto range = region->getSampleRange (44100.0);
    EXPECT_EQ (range.getStart(), 101);
    EXPECT_EQ (range.getEnd(), 613);

    LayerInstance instance;
    instance.bindToARA (document.getDocumentController(), 0, 0);
    instance.getPlaybackRenderer()->addPlaybackRegion (region);
    ASSERT_EQ (instance.getPlaybackRenderer()->getPlaybackRegions().size(), 1u);
    // Destroying the region has to take it out of the renderer's list too, or the renderer would
    // keep a dangling pointer.
    document.getDocumentController().destroyPlaybackRegion (region);
    EXPECT_TRUE (instance.getPlaybackRenderer()->getPlaybackRegions().empty());
}

TEST_F (AraLayerDocument, ReaderReadsSilenceOutsideTheSourceAndReportsFailures)
{
    // The right channel is the left one negated, so swapped or duplicated channels would show.
    auto* source = document.addAudioSource ({ { 1, 2, 3, 4 }, { -1, -2, -3, -4 } }, 44100.0);
    ara::AudioSourceReader reader (source);
    EXPECT_EQ (reader.lengthInSamples, 4);
    EXPECT_EQ (reader.numChannels, 2u);

    juce::AudioBuffer<float> buffer (2, 8);
    // Eight frames from position -2 cover two before the source, its four, and two after it. The
    // reader fills the outer ones with zeros itself and asks the host for frames 0 to 3.
    EXPECT_TRUE (reader.read (&buffer, 0, 8, -2, true, true));
    const float left[] = { 0, 0, 1, 2, 3, 4, 0, 0 };
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ (buffer.getSample (0, i), left[i]) << i;
        EXPECT_EQ (buffer.getSample (1, i), -left[i]) << i;
    }
    for (const auto& read : access.getReads())
    {
        EXPECT_EQ (read.position, 0) << "only the inside of the source reaches the host";
        EXPECT_EQ (read.count, 4);
    }

    access.setFailing (true);
    // The buffer still holds the first read's samples, now doubled, so silence after the failed
    // read shows that read() cleared them.
    buffer.applyGain (2.0f);
    EXPECT_FALSE (reader.read (&buffer, 0, 8, 0, true, true));
    EXPECT_EQ (buffer.getMagnitude (0, 8), 0.0f) << "a failed read delivers silence";
    EXPECT_TRUE (reader.isValid()) << "a failure does not invalidate";
}

// New samples or a destroyed source make a reader invalid. Switching sample access off closes its
// host reader and makes reads fail but leaves it valid, and a content change that spares the
// samples leaves it reading.
TEST_F (AraLayerDocument, ReaderTurnsInvalidWhenItsSourceChangesOrGoes)
{
    enum class Edit { samples, format, destroy, otherContent, accessOff };
    for (const auto edit : { Edit::samples, Edit::format, Edit::destroy, Edit::otherContent, Edit::accessOff })
    {
        auto* source = document.addAudioSource ({ { 0.5f, 0.5f } }, 44100.0);
        ara::AudioSourceReader reader (source);
        juce::AudioBuffer<float> buffer (1, 2);
        ASSERT_TRUE (reader.read (&buffer, 0, 2, 0, true, true));

        auto& controller = document.getDocumentController();
        switch (edit)
        {
            case Edit::samples:      document.replaceSamples (source, { { 0.25f, 0.25f } }); break;
            // Three frames instead of two: the new length is what sets this edit apart from the
            // one above.
            case Edit::format:       document.replaceSamples (source, { { 0.25f, 0.25f, 0.25f } }); break;
            case Edit::destroy:      controller.destroyAudioSource (source); break;
            case Edit::otherContent: controller.notifyAudioSourceContentChanged (source, ara::contentUpdateSignalScopeRemainsUnchanged); break;
            case Edit::accessOff:    controller.enableAudioSourceSamplesAccess (source, false); break;
        }

        const bool staysValid = edit == Edit::otherContent || edit == Edit::accessOff;
        EXPECT_EQ (reader.isValid(), staysValid) << (int) edit;
        EXPECT_EQ (reader.read (&buffer, 0, 2, 0, true, true), edit == Edit::otherContent) << (int) edit;
        // The count covers the whole access, so 1 in the otherContent pass also shows that the
        // readers of the passes before it are closed.
        EXPECT_EQ (access.getNumOpenReaders(), edit == Edit::otherContent ? 1 : 0) << "edits close host readers";

        if (edit == Edit::accessOff)
        {
            controller.enableAudioSourceSamplesAccess (source, true);
            EXPECT_TRUE (reader.read (&buffer, 0, 2, 0, true, true)) << "reads again once access is back";
        }
        if (edit == Edit::samples || edit == Edit::format)
        {
            // The old reader stays unusable after these edits, so a new one is made on the same
            // source. It sees 0.25 in place of 0.5, and three frames after the format edit.
            ara::AudioSourceReader fresh (source);
            EXPECT_TRUE (fresh.read (&buffer, 0, 2, 0, true, true));
            EXPECT_EQ (buffer.getSample (0, 0), 0.25f);
            EXPECT_EQ (fresh.lengthInSamples, edit == Edit::format ? 3 : 2);
        }
    }
}

TEST_F (AraLayerDocument, ArchivesGoThroughTheSpecialisation)
{
    // The store has to replace these bytes: if it appended to them, the restored text would start
    // with "stale" and the comparison at the end would fail.
    juce::MemoryBlock archive ("stale", 5);
    ASSERT_TRUE (document.getDocumentController().storeObjectsToArchive (archive));
    ara::RestoreObjectsFilter filter;
    ASSERT_TRUE (document.getDocumentController().restoreObjectsFromArchive (archive, &filter));
    auto* specialisation = ara::DocumentControllerSpecialisation::getSpecialisedDocumentController<LayerTestController> (
        &document.getDocumentController());
    EXPECT_EQ (specialisation->restored, "layer archive");
}

} // namespace

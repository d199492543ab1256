/*
 * Checks what the plug-in's ARA factory publishes, and that its parameters are neither archived
 * nor altered by a restore. The factory tests call createARAFactory() directly and need no
 * document. The archive test takes an AraTestDocument's controller through a store and several
 * restores, with expectDefaults() run on the parameter state before and after.
 */
#include "AraTestHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace tarnqv;
using tarnqv::test::AraTestDocument;

bool endsWith (const std::string& text, const std::string& end)
{
    // The size test comes first because the subtraction is unsigned: for a shorter text it would
    // wrap and compare() would throw.
    return text.size() >= end.size() && text.compare (text.size() - end.size(), end.size(), end) == 0;
}

TEST (AraDocumentController, OneFactoryPerProcessEvenUnderConcurrentFirstCalls)
{
    // ctest runs every test in a process of its own, so these are the process's first calls.
    std::atomic<bool> go { false };
    // Sized before a thread starts, so references to its elements stay valid; each thread writes
    // its own element, and join() makes the writes visible here.
    std::vector<const ara::Factory*> seen (8, nullptr);
    std::vector<std::thread> threads;
    for (auto& slot : seen)
        threads.emplace_back ([&go, &slot] { while (! go) std::this_thread::yield(); slot = createARAFactory(); });
    go = true;
    for (auto& t : threads)
        t.join();

    for (const auto* factory : seen)
        EXPECT_EQ (factory, createARAFactory());
}

TEST (AraDocumentController, FactoryDescribesThePlugIn)
{
    const auto& factory = *createARAFactory();
    EXPECT_EQ (factory.lowestSupportedApiGeneration, 3);
    EXPECT_EQ (factory.highestSupportedApiGeneration, 4);
    EXPECT_STREQ (factory.plugInName, "BRIMOLUSK");
    EXPECT_STREQ (factory.manufacturerName, "TarnQV");
    EXPECT_STREQ (factory.version, "1.2.1");
    EXPECT_STREQ (factory.informationURL, "");

    const std::string factoryID = factory.factoryID, archiveID = factory.documentArchiveID;
    ASSERT_TRUE (endsWith (factoryID, "brimolusk.arafactory.1.2.1")) << factoryID;
    ASSERT_TRUE (endsWith (archiveID, "brimolusk.aradocumentarchive.1")) << archiveID;
    // The assertions above guarantee the suffix, so the subtraction can't wrap; what remains is
    // the prefix with its final dot.
    const auto prefix = factoryID.substr (0, factoryID.size() - std::string ("brimolusk.arafactory.1.2.1").size());
    EXPECT_EQ (archiveID.substr (0, prefix.size()), prefix) << "one reverse-domain prefix for both";
    EXPECT_EQ (prefix, "com.tarnqv.");

    EXPECT_EQ (factory.compatibleDocumentArchiveIDsCount, 0u);
    EXPECT_EQ (factory.compatibleDocumentArchiveIDs, nullptr);
    EXPECT_EQ (factory.analyzeableContentTypesCount, 0u);
    EXPECT_EQ (factory.analyzeableContentTypes, nullptr);
    EXPECT_EQ (factory.supportedPlaybackTransformationFlags, 0u);
    EXPECT_FALSE (factory.supportsStoringAudioFileChunks);
}

// A syncVersion of 0 means that nothing was published, so a restore that wrote the defaults back
// through publish() would show here too.
void expectDefaults (const BrimoLuskARAParameterState& state)
{
    EXPECT_EQ (state.engineMode.load(), 0);
    EXPECT_EQ (state.variationIndex.load(), 0);
    EXPECT_EQ (state.intensity.load(), 1.0f);
    EXPECT_EQ (state.timing.load(), 0.0f);
    EXPECT_EQ (state.width.load(), 1.0f);
    EXPECT_FALSE (state.wide.load());
    EXPECT_EQ (state.wideLevel.load(), 0.5f);
    EXPECT_FALSE (state.wetOnly.load());
    EXPECT_FALSE (state.bypass.load());
    EXPECT_EQ (state.syncVersion.load(), 0u);
}

TEST (AraDocumentController, NewDocumentStartsAtTheDefaultsAndArchivesChangeNothing)
{
    AraTestDocument doc;
    auto& state = doc.specialisation().parameterState;
    expectDefaults (state);

    // Non-empty at first, so that size 0 afterwards shows that the store cleared it; it then
    // serves as the empty archive in the restore loop.
    juce::MemoryBlock archive ("previous contents", 17);
    EXPECT_TRUE (doc.controller().storeObjectsToArchive (archive));
    EXPECT_EQ (archive.getSize(), 0u) << "nothing of the plug-in is archived";

    // Restoring anything, with or without a filter, succeeds and leaves the state alone.
    juce::MemoryBlock foreign;
    juce::Random random (260902);
    // Each pass appends 0 to 3 of the counter's bytes: at most 12288 bytes of junk, the same on
    // every run because the seed is fixed.
    for (int i = 0; i < 4096; ++i)
        foreign.append (&i, (size_t) random.nextInt (4));
    ara::RestoreObjectsFilter filter;
    filter.audioSourceArchiveIDs = { "somewhere else" };
    for (const auto* restore : { &archive, &foreign })
    {
        EXPECT_TRUE (doc.controller().restoreObjectsFromArchive (*restore));
        EXPECT_TRUE (doc.controller().restoreObjectsFromArchive (*restore, &filter));
    }
    expectDefaults (state);
}

} // namespace

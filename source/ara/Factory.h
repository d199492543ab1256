#pragma once

#include "ara/HostInterfaces.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarnqv::ara
{

class DocumentController;
class PlugInEntry;

/** API generations a factory can support. */
enum ApiGeneration : int
{
    apiGeneration2_0_Draft = 3,
    apiGeneration2_0_Final = 4
};

/** Kinds of content a plug-in can analyse; the bit of each in a content-type mask is 1 << value. */
enum class ContentType : int
{
    notes,
    tempoEntries,
    barSignatures,
    staticTuning,
    keySignatures,
    sheetChords
};

constexpr int numContentTypes = 6;

/** Playback transformations a plug-in can apply to its regions (a mask of these flags). */
using PlaybackTransformationFlags = std::uint32_t;
constexpr PlaybackTransformationFlags playbackTransformationNoChanges = 0;
constexpr PlaybackTransformationFlags playbackTransformationTimestretch = 1u << 0;
constexpr PlaybackTransformationFlags playbackTransformationTimestretchReflectingTempo = 1u << 1;
constexpr PlaybackTransformationFlags playbackTransformationContentBasedFadeAtTail = 1u << 2;
constexpr PlaybackTransformationFlags playbackTransformationContentBasedFadeAtHead = 1u << 3;

/**
    The constant record a plug-in hands to hosts: its identity, what it supports, and how to create
    and destroy a document controller. Lives as long as the process.

    Thread: immutable; read from any thread. create/destroy on the host's document thread.
*/
struct Factory
{
    int lowestSupportedApiGeneration = apiGeneration2_0_Draft;
    int highestSupportedApiGeneration = apiGeneration2_0_Final;

    const char* factoryID = nullptr;
    const char* plugInName = nullptr;
    const char* manufacturerName = nullptr;
    const char* informationURL = nullptr;
    const char* version = nullptr;
    const char* documentArchiveID = nullptr;

    std::size_t compatibleDocumentArchiveIDsCount = 0;
    const char* const* compatibleDocumentArchiveIDs = nullptr;

    std::size_t analyzeableContentTypesCount = 0;
    const ContentType* analyzeableContentTypes = nullptr;

    PlaybackTransformationFlags supportedPlaybackTransformationFlags = playbackTransformationNoChanges;
    bool supportsStoringAudioFileChunks = false;

    DocumentController* (*createDocumentController) (const DocumentControllerHostInstance* hostInstance) = nullptr;
    void (*destroyDocumentController) (DocumentController* documentController) = nullptr;
};

/**
    The plug-in's description of its factory. Derived configurations state the identity and may
    change the defaults below (the lowest and highest API generation, no compatible archives, no
    analysis, no transformations, no audio-file chunks).

    Thread: built once per process by its plug-in entry; read from any thread afterwards.
*/
class FactoryConfig
{
public:
    virtual ~FactoryConfig() = default;

    virtual int getLowestSupportedApiGeneration() const noexcept { return apiGeneration2_0_Draft; }
    virtual int getHighestSupportedApiGeneration() const noexcept { return apiGeneration2_0_Final; }

    virtual const char* getFactoryID() const noexcept = 0;
    virtual const char* getPlugInName() const noexcept = 0;
    virtual const char* getManufacturerName() const noexcept = 0;
    virtual const char* getInformationURL() const noexcept = 0;
    virtual const char* getVersion() const noexcept = 0;
    virtual const char* getDocumentArchiveID() const noexcept = 0;

    virtual std::size_t getCompatibleDocumentArchiveIDsCount() const noexcept { return 0; }
    virtual const char* const* getCompatibleDocumentArchiveIDs() const noexcept { return nullptr; }

    virtual std::size_t getAnalyzeableContentTypesCount() const noexcept { return 0; }
    virtual const ContentType* getAnalyzeableContentTypes() const noexcept { return nullptr; }

    virtual PlaybackTransformationFlags getSupportedPlaybackTransformationFlags() const noexcept
    {
        return playbackTransformationNoChanges;
    }

    virtual bool supportsStoringAudioFileChunks() const noexcept { return false; }

    virtual DocumentController* createDocumentController (const PlugInEntry* entry,
                                                          const DocumentControllerHostInstance* hostInstance) const noexcept = 0;
    virtual void destroyDocumentController (DocumentController* documentController) const noexcept = 0;
};

/**
    One plug-in entry per configuration type, built on first use (a thread-safe function-local
    static) and kept until the process ends; it owns the configuration and the factory record.

    Thread: any; the first call builds it, concurrent first calls wait for that one.
*/
class PlugInEntry
{
public:
    template <typename Config>
    static const PlugInEntry* getPlugInEntry()
    {
        static const PlugInEntry entry (std::make_unique<Config>(), &createWith<Config>, &destroyWith<Config>);
        return &entry;
    }

    const Factory* getFactory() const noexcept { return &factory; }
    const FactoryConfig& getFactoryConfig() const noexcept { return *config; }

    PlugInEntry (const PlugInEntry&) = delete;
    PlugInEntry& operator= (const PlugInEntry&) = delete;

private:
    using CreateFunction = DocumentController* (*) (const DocumentControllerHostInstance*);
    using DestroyFunction = void (*) (DocumentController*);

    PlugInEntry (std::unique_ptr<FactoryConfig> configToUse, CreateFunction create, DestroyFunction destroy);

    template <typename Config>
    static DocumentController* createWith (const DocumentControllerHostInstance* hostInstance)
    {
        const auto* entry = getPlugInEntry<Config>();
        return entry->config->createDocumentController (entry, hostInstance);
    }

    template <typename Config>
    static void destroyWith (DocumentController* documentController)
    {
        if (documentController != nullptr)
            getPlugInEntry<Config>()->config->destroyDocumentController (documentController);
    }

    std::unique_ptr<FactoryConfig> config;
    Factory factory;
};

/**
    What a plug-in states about its factory, in the form a build configures it: text fields,
    compatible archive identifiers as a newline-separated list, and masks of analysable content
    types (bit 1 << ContentType) and playback transformations.
*/
struct FactoryIdentity
{
    const char* plugInName = "";
    const char* manufacturerName = "";
    const char* informationURL = "";
    const char* version = "";
    const char* factoryID = "";
    const char* documentArchiveID = "";
    const char* compatibleDocumentArchiveIDs = "";
    std::uint32_t analyzeableContentTypes = 0;
    PlaybackTransformationFlags playbackTransformations = playbackTransformationNoChanges;
};

/** A factory configuration made from a FactoryIdentity: the empty lists come out as count 0 and
    a null pointer. */
class IdentityFactoryConfig : public FactoryConfig
{
public:
    explicit IdentityFactoryConfig (const FactoryIdentity& identity);

    const char* getFactoryID() const noexcept override { return identity.factoryID; }
    const char* getPlugInName() const noexcept override { return identity.plugInName; }
    const char* getManufacturerName() const noexcept override { return identity.manufacturerName; }
    const char* getInformationURL() const noexcept override { return identity.informationURL; }
    const char* getVersion() const noexcept override { return identity.version; }
    const char* getDocumentArchiveID() const noexcept override { return identity.documentArchiveID; }

    std::size_t getCompatibleDocumentArchiveIDsCount() const noexcept override { return compatibleIDs.size(); }
    const char* const* getCompatibleDocumentArchiveIDs() const noexcept override
    {
        return compatibleIDs.empty() ? nullptr : compatibleIDs.data();
    }

    std::size_t getAnalyzeableContentTypesCount() const noexcept override { return contentTypes.size(); }
    const ContentType* getAnalyzeableContentTypes() const noexcept override
    {
        return contentTypes.empty() ? nullptr : contentTypes.data();
    }

    PlaybackTransformationFlags getSupportedPlaybackTransformationFlags() const noexcept override
    {
        return identity.playbackTransformations;
    }

private:
    FactoryIdentity identity;
    std::vector<std::string> compatibleIDStrings;
    std::vector<const char*> compatibleIDs;
    std::vector<ContentType> contentTypes;
};

} // namespace tarnqv::ara

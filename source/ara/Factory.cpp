/*
 * Flattens a plug-in's configuration into the record hosts read, and expands a FactoryIdentity's
 * text list and bit mask into arrays. The record borrows those strings and arrays, so the entry
 * owns the configuration for as long as the record exists.
 */
#include "ara/Factory.h"

#include <sstream>

namespace tarnqv::ara
{

PlugInEntry::PlugInEntry (std::unique_ptr<FactoryConfig> configToUse, CreateFunction create,
                          DestroyFunction destroy)
    : config (std::move (configToUse))
{
    // Read through config: configToUse is null after the move.
    factory.lowestSupportedApiGeneration = config->getLowestSupportedApiGeneration();
    factory.highestSupportedApiGeneration = config->getHighestSupportedApiGeneration();
    factory.factoryID = config->getFactoryID();
    factory.plugInName = config->getPlugInName();
    factory.manufacturerName = config->getManufacturerName();
    factory.informationURL = config->getInformationURL();
    factory.version = config->getVersion();
    factory.documentArchiveID = config->getDocumentArchiveID();
    factory.compatibleDocumentArchiveIDsCount = config->getCompatibleDocumentArchiveIDsCount();
    factory.compatibleDocumentArchiveIDs = config->getCompatibleDocumentArchiveIDs();
    factory.analyzeableContentTypesCount = config->getAnalyzeableContentTypesCount();
    factory.analyzeableContentTypes = config->getAnalyzeableContentTypes();
    factory.supportedPlaybackTransformationFlags = config->getSupportedPlaybackTransformationFlags();
    factory.supportsStoringAudioFileChunks = config->supportsStoringAudioFileChunks();
    // Plain function pointers carry no context, so each one looks up its entry again by
    // configuration type.
    factory.createDocumentController = create;
    factory.destroyDocumentController = destroy;
}

IdentityFactoryConfig::IdentityFactoryConfig (const FactoryIdentity& identityToUse)
    : identity (identityToUse)
{
    // A null list counts as empty, and blank lines are skipped: "a\n\nb" gives two identifiers.
    std::istringstream lines (identity.compatibleDocumentArchiveIDs != nullptr ? identity.compatibleDocumentArchiveIDs : "");
    for (std::string line; std::getline (lines, line);)
        if (! line.empty())
            compatibleIDStrings.push_back (line);

    // Pointers only once the strings no longer move.
    for (const auto& id : compatibleIDStrings)
        compatibleIDs.push_back (id.c_str());

    // Mask 5 (bits 0 and 2) gives notes, then barSignatures; bits from numContentTypes upwards are
    // ignored.
    for (int type = 0; type < numContentTypes; ++type)
        if ((identity.analyzeableContentTypes & (1u << type)) != 0)
            contentTypes.push_back (static_cast<ContentType> (type));
}

} // namespace tarnqv::ara

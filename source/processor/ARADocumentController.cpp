#include "processor/ARADocumentController.h"

#include "processor/ARAPlaybackRenderer.h"

tarnqv::ara::FactoryIdentity BrimoLuskARADocumentController::factoryIdentity()
{
    tarnqv::ara::FactoryIdentity identity;
    identity.plugInName = "BRIMOLUSK";
    identity.manufacturerName = "TarnQV";
    identity.informationURL = "";
    identity.version = "1.2.1";
    identity.factoryID = "com.tarnqv.brimolusk.arafactory.1.2.1";
    identity.documentArchiveID = "com.tarnqv.brimolusk.aradocumentarchive.1";
    identity.compatibleDocumentArchiveIDs = "";
    identity.analyzeableContentTypes = 0;
    identity.playbackTransformations = tarnqv::ara::playbackTransformationNoChanges;
    return identity;
}

// The parameters travel in each instance's own saved state; the document archive holds nothing.
bool BrimoLuskARADocumentController::doRestoreObjectsFromStream (tarnqv::ara::ArchiveInputStream&,
                                                                 const tarnqv::ara::RestoreObjectsFilter*)
{
    return true;
}

bool BrimoLuskARADocumentController::doStoreObjectsToStream (tarnqv::ara::ArchiveOutputStream&,
                                                             const tarnqv::ara::StoreObjectsFilter*)
{
    return true;
}

tarnqv::ara::PlaybackRenderer* BrimoLuskARADocumentController::doCreatePlaybackRenderer()
{
    return new BrimoLuskARAPlaybackRenderer (getDocumentController(), parameterState);
}

const tarnqv::ara::Factory* createARAFactory()
{
    return tarnqv::ara::DocumentControllerSpecialisation::createARAFactory<BrimoLuskARADocumentController>();
}

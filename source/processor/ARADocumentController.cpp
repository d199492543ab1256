/*
 * Ties the plug-in to the ARA host: the factory is made from the controller class, and a
 * controller passes its own parameterState to the playback renderers it creates, so a single
 * publication reaches them all. Storing and restoring report success without touching the stream.
 */
#include "processor/ARADocumentController.h"

#include "processor/ARAPlaybackRenderer.h"

tarnqv::ara::FactoryIdentity BrimoLuskARADocumentController::factoryIdentity()
{
    tarnqv::ara::FactoryIdentity identity;
    identity.plugInName = "BRIMOLUSK";
    identity.manufacturerName = "TarnQV";
    identity.informationURL = "";
    // The version and both identifiers come from the build (project version and bundle id).
    identity.version = JucePlugin_VersionString;
    identity.factoryID = JucePlugin_ARAFactoryID;
    identity.documentArchiveID = JucePlugin_ARADocumentArchiveID;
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
    // The renderer keeps a reference to parameterState, so this controller has to outlive it.
    // Nothing here holds on to the returned pointer or deletes it.
    return new BrimoLuskARAPlaybackRenderer (getDocumentController(), parameterState);
}

const tarnqv::ara::Factory* createARAFactory()
{
    // The template argument alone links the factory to this class; the host later gets its
    // controllers through the returned pointer.
    return tarnqv::ara::DocumentControllerSpecialisation::createARAFactory<BrimoLuskARADocumentController>();
}

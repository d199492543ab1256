#pragma once

#include "ara/DocumentController.h"
#include "processor/ARAParameterState.h"

/**
    The plug-in's document controller, one per ARA document: it archives nothing, creates the
    playback renderers, and owns the parameter state that the editor-view instance publishes to
    every playback renderer of the document.

    Thread: created and destroyed through the factory on the host's document thread; its
    parameter state as BrimoLuskARAParameterState says.
*/
class BrimoLuskARADocumentController : public tarnqv::ara::DocumentControllerSpecialisation
{
public:
    using DocumentControllerSpecialisation::DocumentControllerSpecialisation;

    /** What the factory says about the plug-in. */
    static tarnqv::ara::FactoryIdentity factoryIdentity();

    BrimoLuskARAParameterState parameterState;

protected:
    bool doRestoreObjectsFromStream (tarnqv::ara::ArchiveInputStream& input,
                                     const tarnqv::ara::RestoreObjectsFilter* filter) override;
    bool doStoreObjectsToStream (tarnqv::ara::ArchiveOutputStream& output,
                                 const tarnqv::ara::StoreObjectsFilter* filter) override;
    tarnqv::ara::PlaybackRenderer* doCreatePlaybackRenderer() override;
};

/** The plug-in's ARA factory, built once per process on the first call. */
const tarnqv::ara::Factory* createARAFactory();

#pragma once

#include "ara/Archive.h"
#include "ara/Factory.h"
#include "ara/HostInterfaces.h"
#include "ara/ModelObjects.h"

#include <memory>
#include <type_traits>
#include <vector>

namespace tarnqv::ara
{

class DocumentControllerSpecialisation;
class EditorRenderer;
class EditorView;
class PlaybackRenderer;
class ProcessorExtension;

/**
    The document model of one host document (audio sources, their modifications and the playback
    regions over them) with the calls by which the host builds and edits it. It forwards role
    creation and archiving to the plug-in's specialisation, and tells the readers of a source when
    the source's format or samples change or the source goes away.

    Its destruction first unbinds every plug-in instance still bound to it (their role objects go),
    then destroys the model.

    Thread: the host's document thread for every host-side call and for binding; the host does not
    edit objects that a renderer is reading while that renderer processes a block.
*/
class DocumentController
{
public:
    ~DocumentController();

    DocumentController (const DocumentController&) = delete;
    DocumentController& operator= (const DocumentController&) = delete;

    // Host side: the model.
    AudioSource* createAudioSource (AudioSourceHostRef hostRef, const AudioSourceProperties& properties);
    void updateAudioSourceProperties (AudioSource* source, const AudioSourceProperties& properties);
    void enableAudioSourceSamplesAccess (AudioSource* source, bool enable);
    void notifyAudioSourceContentChanged (AudioSource* source, ContentUpdateFlags flags);
    void destroyAudioSource (AudioSource* source);

    AudioModification* createAudioModification (AudioSource* source, AudioModificationHostRef hostRef,
                                                const AudioModificationProperties& properties);
    void updateAudioModificationProperties (AudioModification* modification,
                                            const AudioModificationProperties& properties);
    void destroyAudioModification (AudioModification* modification);

    PlaybackRegion* createPlaybackRegion (AudioModification* modification, PlaybackRegionHostRef hostRef,
                                          const PlaybackRegionProperties& properties);
    void updatePlaybackRegionProperties (PlaybackRegion* region, const PlaybackRegionProperties& properties);
    void destroyPlaybackRegion (PlaybackRegion* region);

    // Host side: archives. The archive is replaced by a store; a null filter covers everything.
    bool storeObjectsToArchive (juce::MemoryBlock& archive, const StoreObjectsFilter* filter = nullptr);
    bool restoreObjectsFromArchive (const juce::MemoryBlock& archive, const RestoreObjectsFilter* filter = nullptr);

    // Plug-in side.
    const PlugInEntry* getPlugInEntry() const noexcept { return plugInEntry; }
    const DocumentControllerHostInstance& getHostInstance() const noexcept { return hostInstance; }
    DocumentControllerSpecialisation& getSpecialisation() const noexcept { return specialisation; }

private:
    friend class DocumentControllerSpecialisation;
    friend class PlaybackRenderer;
    friend class ProcessorExtension;

    DocumentController (DocumentControllerSpecialisation&, const PlugInEntry*, const DocumentControllerHostInstance*);

    // Plug-in extension binding.
    PlaybackRenderer* createPlaybackRenderer();
    EditorRenderer* createEditorRenderer();
    EditorView* createEditorView();
    void addBoundExtension (ProcessorExtension*);
    void removeBoundExtension (ProcessorExtension*);

    void addPlaybackRenderer (PlaybackRenderer*);
    void removePlaybackRenderer (PlaybackRenderer*);

    DocumentControllerSpecialisation& specialisation;
    const PlugInEntry* plugInEntry;
    DocumentControllerHostInstance hostInstance;

    std::vector<std::unique_ptr<AudioSource>> audioSources;
    std::vector<std::unique_ptr<AudioModification>> audioModifications;
    std::vector<std::unique_ptr<PlaybackRegion>> playbackRegions;

    std::vector<ProcessorExtension*> boundExtensions;
    std::vector<PlaybackRenderer*> playbackRenderers;
};

/**
    The base of a plug-in's own document controller: it owns the document model and receives the
    creation of the role objects and the archive calls. createARAFactory<T>() builds, once per
    process, the plug-in entry of the specialisation T, whose factory creates a T per document
    and deletes it again; T states its factory identity with a static factoryIdentity().

    Thread: created and destroyed through the factory on the host's document thread.
*/
class DocumentControllerSpecialisation
{
public:
    DocumentControllerSpecialisation (const PlugInEntry* entry, const DocumentControllerHostInstance* instance);
    virtual ~DocumentControllerSpecialisation();

    DocumentControllerSpecialisation (const DocumentControllerSpecialisation&) = delete;
    DocumentControllerSpecialisation& operator= (const DocumentControllerSpecialisation&) = delete;

    DocumentController* getDocumentController() noexcept { return documentController.get(); }

    template <typename SpecialisationType>
    static const Factory* createARAFactory()
    {
        static_assert (std::is_base_of_v<DocumentControllerSpecialisation, SpecialisationType>);
        return PlugInEntry::getPlugInEntry<FactoryConfig<SpecialisationType>>()->getFactory();
    }

    template <typename Specialisation = DocumentControllerSpecialisation>
    static Specialisation* getSpecialisedDocumentController (DocumentController* documentController) noexcept
    {
        return documentController != nullptr ? static_cast<Specialisation*> (&documentController->getSpecialisation())
                                             : nullptr;
    }

protected:
    virtual bool doRestoreObjectsFromStream (ArchiveInputStream& input, const RestoreObjectsFilter* filter) = 0;
    virtual bool doStoreObjectsToStream (ArchiveOutputStream& output, const StoreObjectsFilter* filter) = 0;

    // Role objects; the plug-in extension that asked for one owns it.
    virtual PlaybackRenderer* doCreatePlaybackRenderer();
    virtual EditorRenderer* doCreateEditorRenderer();
    virtual EditorView* doCreateEditorView();

private:
    friend class DocumentController;

    template <typename SpecialisationType>
    class FactoryConfig final : public IdentityFactoryConfig
    {
    public:
        FactoryConfig() : IdentityFactoryConfig (SpecialisationType::factoryIdentity()) {}

        DocumentController* createDocumentController (const PlugInEntry* entry,
                                                      const DocumentControllerHostInstance* instance) const noexcept override
        {
            return (new SpecialisationType (entry, instance))->getDocumentController();
        }

        void destroyDocumentController (DocumentController* documentController) const noexcept override
        {
            delete getSpecialisedDocumentController (documentController);
        }
    };

    std::unique_ptr<DocumentController> documentController;
};

} // namespace tarnqv::ara

/*
 * Keeps the ARA document model and carries out the host's edits on it. The controller owns
 * sources, modifications and playback regions in flat lists, while each parent holds plain
 * pointers to its children, so an object must leave its parent's list before its owner frees it.
 * Destroying works from the leaves up: regions, then modifications, then the source. Bound
 * extensions and playback renderers are listed without being owned and must take themselves out
 * before they die. Archives and role objects are delegated to the specialisation.
 */
#include "ara/DocumentController.h"

#include "ara/AudioAccess.h"
#include "ara/ProcessorExtension.h"
#include "ara/Roles.h"

#include <algorithm>

namespace tarnqv::ara
{

namespace
{
// Erasing the entry deletes the object, so the caller's pointer dangles afterwards and this has to
// be the last step of a destroy.
template <typename Object>
void eraseOwned (std::vector<std::unique_ptr<Object>>& owned, const Object* object)
{
    owned.erase (std::remove_if (owned.begin(), owned.end(), [object] (const auto& o) { return o.get() == object; }),
                 owned.end());
}

// Compares addresses without dereferencing them. All equal entries go, and a pointer that is not
// listed changes nothing.
template <typename Pointer>
void erasePointer (std::vector<Pointer>& pointers, const void* pointer)
{
    pointers.erase (std::remove (pointers.begin(), pointers.end(), pointer), pointers.end());
}
} // namespace

DocumentController::DocumentController (DocumentControllerSpecialisation& owner, const PlugInEntry* entry,
                                        const DocumentControllerHostInstance* instance)
    : specialisation (owner),
      plugInEntry (entry),
      hostInstance (instance != nullptr ? *instance : DocumentControllerHostInstance {})
{
}

// The first loop ends only if unbind() takes the extension out of boundExtensions, which is what
// removeBoundExtension does.
DocumentController::~DocumentController()
{
    // Bound instances lose their role objects before the model they render goes.
    while (! boundExtensions.empty())
        boundExtensions.back()->unbind();

    // Uses the same path as a host's destroy call, so children are unlinked while their parents
    // still exist.
    while (! audioSources.empty())
        destroyAudioSource (audioSources.back().get());
}

//==============================================================================
AudioSource* DocumentController::createAudioSource (AudioSourceHostRef hostRef, const AudioSourceProperties& properties)
{
    audioSources.push_back (std::unique_ptr<AudioSource> (new AudioSource (*this, hostRef, properties)));
    // The list holds pointers to the objects, so this address stays good when the vector grows.
    return audioSources.back().get();
}

void DocumentController::updateAudioSourceProperties (AudioSource* source, const AudioSourceProperties& properties)
{
    // Waits for reads in progress, then turns existing readers invalid, even when the new values
    // equal the old ones. Their owners have to build new readers.
    source->sampleAccess->invalidateReaders (properties.sampleCount, properties.channelCount, properties.sampleRate);
    source->properties = properties;
}

void DocumentController::enableAudioSourceSamplesAccess (AudioSource* source, bool enable)
{
    source->sampleAccess->setAccessEnabled (enable);
}

void DocumentController::notifyAudioSourceContentChanged (AudioSource* source, ContentUpdateFlags flags)
{
    // With this bit set the samples count as unchanged and readers carry on. Flags of 0 invalidate
    // them, and the current format is passed back in unchanged.
    if ((flags & contentUpdateSignalScopeRemainsUnchanged) == 0)
        source->sampleAccess->invalidateReaders (source->getSampleCount(), source->getChannelCount(),
                                                 source->getSampleRate());
}

void DocumentController::destroyAudioSource (AudioSource* source)
{
    // Each pass shortens this list, because destroying a modification removes it from its source.
    // A source with two modifications of three regions each loses six regions and two
    // modifications before it goes itself.
    while (! source->audioModifications.empty())
        destroyAudioModification (source->audioModifications.back());

    eraseOwned (audioSources, source);
}

//==============================================================================
AudioModification* DocumentController::createAudioModification (AudioSource* source, AudioModificationHostRef hostRef,
                                                                const AudioModificationProperties& properties)
{
    audioModifications.push_back (
        std::unique_ptr<AudioModification> (new AudioModification (*this, *source, hostRef, properties)));
    // The second entry is the parent's non-owning link, which destroyAudioModification removes
    // again.
    source->audioModifications.push_back (audioModifications.back().get());
    return audioModifications.back().get();
}

void DocumentController::updateAudioModificationProperties (AudioModification* modification,
                                                            const AudioModificationProperties& properties)
{
    modification->properties = properties;
}

void DocumentController::destroyAudioModification (AudioModification* modification)
{
    while (! modification->playbackRegions.empty())
        destroyPlaybackRegion (modification->playbackRegions.back());

    // The parent is reached through the modification, so unlinking must come before the line that
    // deletes it.
    erasePointer (modification->audioSource.audioModifications, modification);
    eraseOwned (audioModifications, modification);
}

//==============================================================================
PlaybackRegion* DocumentController::createPlaybackRegion (AudioModification* modification, PlaybackRegionHostRef hostRef,
                                                          const PlaybackRegionProperties& properties)
{
    playbackRegions.push_back (
        std::unique_ptr<PlaybackRegion> (new PlaybackRegion (*this, *modification, hostRef, properties)));
    modification->playbackRegions.push_back (playbackRegions.back().get());
    return playbackRegions.back().get();
}

void DocumentController::updatePlaybackRegionProperties (PlaybackRegion* region, const PlaybackRegionProperties& properties)
{
    region->properties = properties;
}

// Renderers that do not hold the region ignore the call. Those that do run
// willRemovePlaybackRegion while the region still exists; that hook must not create or delete
// renderers, as this would change the list being walked.
void DocumentController::destroyPlaybackRegion (PlaybackRegion* region)
{
    // A host removes a region from its renderers first; one that forgot still leaves no dangling entry.
    for (auto* renderer : playbackRenderers)
        renderer->removePlaybackRegion (region);

    erasePointer (region->audioModification.playbackRegions, region);
    eraseOwned (playbackRegions, region);
}

//==============================================================================
bool DocumentController::storeObjectsToArchive (juce::MemoryBlock& archive, const StoreObjectsFilter* filter)
{
    // The old contents are gone from here on, even if storing then fails and returns false.
    archive.reset();
    ArchiveOutputStream stream (archive);
    // The stream is destroyed on return, and JUCE then trims the block to the bytes written, so
    // the caller sees the final size.
    return specialisation.doStoreObjectsToStream (stream, filter);
}

bool DocumentController::restoreObjectsFromArchive (const juce::MemoryBlock& archive, const RestoreObjectsFilter* filter)
{
    // The stream reads the host's block without copying it, so the block must stay unchanged until
    // the restore returns.
    ArchiveInputStream stream (archive);
    return specialisation.doRestoreObjectsFromStream (stream, filter);
}

//==============================================================================
PlaybackRenderer* DocumentController::createPlaybackRenderer() { return specialisation.doCreatePlaybackRenderer(); }
EditorRenderer* DocumentController::createEditorRenderer() { return specialisation.doCreateEditorRenderer(); }
EditorView* DocumentController::createEditorView() { return specialisation.doCreateEditorView(); }

// Duplicates are not checked, but removal erases each matching entry.
void DocumentController::addBoundExtension (ProcessorExtension* extension) { boundExtensions.push_back (extension); }
void DocumentController::removeBoundExtension (ProcessorExtension* extension) { erasePointer (boundExtensions, extension); }

void DocumentController::addPlaybackRenderer (PlaybackRenderer* renderer) { playbackRenderers.push_back (renderer); }
void DocumentController::removePlaybackRenderer (PlaybackRenderer* renderer) { erasePointer (playbackRenderers, renderer); }

//==============================================================================
DocumentControllerSpecialisation::DocumentControllerSpecialisation (const PlugInEntry* entry,
                                                                    const DocumentControllerHostInstance* instance)
    : documentController (new DocumentController (*this, entry, instance))
{
}

DocumentControllerSpecialisation::~DocumentControllerSpecialisation() = default;

PlaybackRenderer* DocumentControllerSpecialisation::doCreatePlaybackRenderer()
{
    // The renderer's constructor registers it with the controller, so the caller need not call
    // addPlaybackRenderer.
    return new PlaybackRenderer (getDocumentController());
}

EditorRenderer* DocumentControllerSpecialisation::doCreateEditorRenderer()
{
    return new EditorRenderer (getDocumentController());
}

EditorView* DocumentControllerSpecialisation::doCreateEditorView()
{
    return new EditorView (getDocumentController());
}

//==============================================================================
PlaybackRenderer::PlaybackRenderer (DocumentController* controller)
    : documentController (controller)
{
    // A renderer without a controller is not told when a region is destroyed, so its user must
    // remove regions itself.
    if (documentController != nullptr)
        documentController->addPlaybackRenderer (this);
}

// Unregisters so that destroyPlaybackRegion does not call a deleted renderer. The controller must
// still exist at this point. Regions still held are dropped without a willRemovePlaybackRegion
// call.
PlaybackRenderer::~PlaybackRenderer()
{
    if (documentController != nullptr)
        documentController->removePlaybackRenderer (this);
}

void PlaybackRenderer::addPlaybackRegion (PlaybackRegion* region)
{
    // Null and repeated regions are ignored, so didAddPlaybackRegion runs once per region added
    // and a single removal is enough.
    if (region == nullptr || std::find (playbackRegions.begin(), playbackRegions.end(), region) != playbackRegions.end())
        return;

    playbackRegions.push_back (region);
    didAddPlaybackRegion (region);
}

void PlaybackRenderer::removePlaybackRegion (PlaybackRegion* region)
{
    if (std::find (playbackRegions.begin(), playbackRegions.end(), region) == playbackRegions.end())
        return;

    // Called before the erase, as didAddPlaybackRegion is called after the insert, so both hooks
    // see the region in playbackRegions.
    willRemovePlaybackRegion (region);
    erasePointer (playbackRegions, region);
}

} // namespace tarnqv::ara

#pragma once

#include "ara/Roles.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

namespace tarnqv::ara
{

class DocumentController;

/**
    The ARA side of a plug-in instance, a second base of its processor. The host binds the
    instance to a document controller once, before preparing it, and names the roles it knows and
    the ones it assigns; every granted role (roleIsGranted) gets its object from the controller.
    The processor's own prepare, release and process calls hand on to the role objects through
    the protected helpers, which report whether the instance is bound.

    An instance is unbound only when its document controller goes away; the host does not do that
    while the instance prepares, releases or processes.

    Thread: binding on the host's document thread; the queries from any thread (the host's audio
    thread, the message thread); the helpers on the threads of the processor calls they serve.
*/
class ProcessorExtension
{
public:
    ProcessorExtension() = default;
    virtual ~ProcessorExtension();

    ProcessorExtension (const ProcessorExtension&) = delete;
    ProcessorExtension& operator= (const ProcessorExtension&) = delete;

    /** Host side: binds to the controller. Returns false, changing nothing, when already bound. */
    bool bindToARA (DocumentController& documentController, RoleFlags knownRoles, RoleFlags assignedRoles);

    bool isBoundToARA() const noexcept { return documentController.load() != nullptr; }
    DocumentController* getDocumentController() const noexcept { return documentController.load(); }

    template <typename PlaybackRenderer_t = PlaybackRenderer>
    PlaybackRenderer_t* getPlaybackRenderer() const noexcept
    {
        return static_cast<PlaybackRenderer_t*> (playbackRenderer.load());
    }

    template <typename EditorRenderer_t = EditorRenderer>
    EditorRenderer_t* getEditorRenderer() const noexcept
    {
        return static_cast<EditorRenderer_t*> (editorRenderer.load());
    }

    template <typename EditorView_t = EditorView>
    EditorView_t* getEditorView() const noexcept
    {
        return static_cast<EditorView_t*> (editorView.load());
    }

    bool isPlaybackRenderer() const noexcept { return playbackRenderer.load() != nullptr; }
    bool isEditorRenderer() const noexcept { return editorRenderer.load() != nullptr; }
    bool isEditorView() const noexcept { return editorView.load() != nullptr; }

protected:
    /** Prepares the bound renderers (never always-non-realtime); true when bound. */
    bool prepareToPlayForARA (double sampleRate, int samplesPerBlock, int numChannels,
                              juce::AudioProcessor::ProcessingPrecision precision);

    /** Releases the bound renderers; true when bound. */
    bool releaseResourcesForARA();

    /** Lets the bound renderers process the block, ignoring their results; true when bound. */
    bool processBlockForARA (juce::AudioBuffer<float>& buffer, juce::AudioProcessor::Realtime realtime,
                             const juce::AudioPlayHead::PositionInfo& positionInfo);

    /** The same with the position taken from the play head (not playing when it gives none). */
    bool processBlockForARA (juce::AudioBuffer<float>& buffer, juce::AudioProcessor::Realtime realtime,
                             juce::AudioPlayHead* playHead);

private:
    friend class DocumentController;

    void unbind() noexcept;

    std::atomic<DocumentController*> documentController { nullptr };
    std::atomic<PlaybackRenderer*> playbackRenderer { nullptr };
    std::atomic<EditorRenderer*> editorRenderer { nullptr };
    std::atomic<EditorView*> editorView { nullptr };
};

} // namespace tarnqv::ara

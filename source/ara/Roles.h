#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <vector>

namespace tarnqv::ara
{

class DocumentController;
class PlaybackRegion;

/** The roles a host can give a bound plug-in instance (a mask of these flags). */
using RoleFlags = std::uint32_t;
constexpr RoleFlags playbackRendererRole = 1u << 0;
constexpr RoleFlags editorRendererRole = 1u << 1;
constexpr RoleFlags editorViewRole = 1u << 2;

/** A role counts when the host does not know it (an older host gives every role it does not
    know) or when it assigned it. */
constexpr bool roleIsGranted (RoleFlags role, RoleFlags knownRoles, RoleFlags assignedRoles) noexcept
{
    return (knownRoles & role) == 0 || (assignedRoles & role) != 0;
}

/**
    The common interface of the two renderer roles.

    Thread: prepareToPlay and releaseResources on the host's preparing thread; processBlock on the
    host's audio (or offline rendering) thread; never at the same time.
*/
class Renderer
{
public:
    enum class AlwaysNonRealtime
    {
        no,
        yes
    };

    virtual ~Renderer() = default;

    virtual void prepareToPlay (double /*sampleRate*/, int /*maximumSamplesPerBlock*/, int /*numChannels*/,
                                juce::AudioProcessor::ProcessingPrecision,
                                AlwaysNonRealtime = AlwaysNonRealtime::no)
    {
    }

    virtual void releaseResources() {}
    virtual void reset() {}

    /** Renders one block. The position tells whether the host plays and where, in samples.
        Returns false when the plug-in should render the block its non-ARA way instead. */
    virtual bool processBlock (juce::AudioBuffer<float>& buffer, juce::AudioProcessor::Realtime realtime,
                               const juce::AudioPlayHead::PositionInfo& positionInfo) noexcept = 0;
};

/**
    The playback-renderer role: renders the playback regions the host assigns to it, replacing the
    block's contents. This base renders nothing and asks for the non-ARA path.

    Thread: as Renderer; the host assigns and removes regions on its document thread, never while
    the renderer processes a block.
*/
class PlaybackRenderer : public Renderer
{
public:
    explicit PlaybackRenderer (DocumentController* documentController);
    ~PlaybackRenderer() override;

    PlaybackRenderer (const PlaybackRenderer&) = delete;
    PlaybackRenderer& operator= (const PlaybackRenderer&) = delete;

    DocumentController* getDocumentController() const noexcept { return documentController; }

    /** The assigned regions, in the order the host added them. */
    const std::vector<PlaybackRegion*>& getPlaybackRegions() const noexcept { return playbackRegions; }

    bool processBlock (juce::AudioBuffer<float>&, juce::AudioProcessor::Realtime,
                       const juce::AudioPlayHead::PositionInfo&) noexcept override
    {
        return false;
    }

    // Host side.
    void addPlaybackRegion (PlaybackRegion* region);
    void removePlaybackRegion (PlaybackRegion* region);

protected:
    /** Called on the document thread after a region was assigned, and before an assigned region
        is removed (also when the region is destroyed); never while a block is processed. */
    virtual void didAddPlaybackRegion (PlaybackRegion*) {}
    virtual void willRemovePlaybackRegion (PlaybackRegion*) {}

private:
    DocumentController* documentController;
    std::vector<PlaybackRegion*> playbackRegions;
};

/**
    The editor-renderer role: would add previews of edits into the block; this layer's renders
    nothing and leaves the block as it is.

    Thread: as Renderer.
*/
class EditorRenderer : public Renderer
{
public:
    explicit EditorRenderer (DocumentController* documentControllerToUse)
        : documentController (documentControllerToUse)
    {
    }

    DocumentController* getDocumentController() const noexcept { return documentController; }

    bool processBlock (juce::AudioBuffer<float>&, juce::AudioProcessor::Realtime,
                       const juce::AudioPlayHead::PositionInfo&) noexcept override
    {
        return true;
    }

private:
    DocumentController* documentController;
};

/**
    The editor-view role: the instance whose editor stands for the document.

    Thread: created and destroyed on the host's document thread.
*/
class EditorView
{
public:
    explicit EditorView (DocumentController* documentControllerToUse)
        : documentController (documentControllerToUse)
    {
    }

    virtual ~EditorView() = default;

    DocumentController* getDocumentController() const noexcept { return documentController; }

private:
    DocumentController* documentController;
};

} // namespace tarnqv::ara

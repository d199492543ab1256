#pragma once

#include "ara/DocumentController.h"
#include "ara/Factory.h"
#include "ara/ModelObjects.h"
#include "ara/host/MemoryAudioAccess.h"

#include <cstdint>

namespace tarnqv::ara::host
{

/**
    The host side of one ARA document over in-memory audio: creates the plug-in's document
    controller through its factory, builds sources (samples handed to the audio access, sample
    access enabled), modifications and regions, edits them, and destroys the controller through
    the factory at the end.

    Thread: the host's document thread (in tools and tests, the thread that renders).
*/
class HostDocument
{
public:
    HostDocument (const Factory& factory, MemoryAudioAccess& audioAccess);
    ~HostDocument();

    HostDocument (const HostDocument&) = delete;
    HostDocument& operator= (const HostDocument&) = delete;

    DocumentController& getDocumentController() const noexcept { return *documentController; }
    MemoryAudioAccess& getAudioAccess() const noexcept { return audioAccess; }

    /** A source of these samples (at least one channel; all channels equally long). */
    AudioSource* addAudioSource (SourceChannels channels, double sampleRate);
    AudioModification* addAudioModification (AudioSource* source);
    PlaybackRegion* addPlaybackRegion (AudioModification* modification, const PlaybackRegionProperties& properties);

    /** A new modification of the source and a region on it that plays the whole source, unstretched,
        from playbackStart (seconds) on. */
    PlaybackRegion* addRegionCoveringSource (AudioSource* source, double playbackStart);

    /** New samples for a source: with the same format the host reports a content change, with
        another length or channel count new properties. */
    void replaceSamples (AudioSource* source, SourceChannels channels);

    void updateRegion (PlaybackRegion* region, const PlaybackRegionProperties& properties);

private:
    const void* nextHostRef() noexcept;

    const Factory& factory;
    MemoryAudioAccess& audioAccess;
    DocumentControllerHostInstance hostInstance;
    DocumentController* documentController;
    std::uintptr_t hostRefCounter = 0;
};

} // namespace tarnqv::ara::host

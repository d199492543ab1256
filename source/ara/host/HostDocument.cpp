/*
 * Plays the host's part for one document: it stores samples in the audio access under a generated
 * host reference, then tells the document controller about the source that carries the same
 * reference. Modifications hang on sources and regions on modifications, so they are created in
 * that order. Samples go into the access before the controller hears of them, both for new sources
 * and for replacements.
 */
#include "ara/host/HostDocument.h"

namespace tarnqv::ara::host
{

namespace
{
// The sample count comes from the first channel alone, which relies on equally long channels; no
// channels give 0 channels and 0 samples. Name and persistent ID keep their defaults.
AudioSourceProperties propertiesFor (const SourceChannels& channels, double sampleRate)
{
    AudioSourceProperties properties;
    properties.sampleRate = sampleRate;
    properties.channelCount = (int) channels.size();
    properties.sampleCount = channels.empty() ? 0 : (std::int64_t) channels.front().size();
    return properties;
}
} // namespace

HostDocument::HostDocument (const Factory& factoryToUse, MemoryAudioAccess& access)
    : factory (factoryToUse), audioAccess (access)
{
    // The access has to be in place before the controller is created from this host instance.
    hostInstance.audioAccess = &audioAccess;
    documentController = factory.createDocumentController (&hostInstance);
}

HostDocument::~HostDocument()
{
    // Runs while hostInstance still exists, as members are destroyed only after this body.
    factory.destroyDocumentController (documentController);
}

const void* HostDocument::nextHostRef() noexcept
{
    // Counting up first makes the first reference 1, so it is not null. The value is a number used
    // as a key, not an address to dereference, and is distinct within one document only.
    return reinterpret_cast<const void*> (++hostRefCounter);
}

AudioSource* HostDocument::addAudioSource (SourceChannels channels, double sampleRate)
{
    const auto ref = nextHostRef();
    // Must be read before the channels are moved away on the next step.
    const auto properties = propertiesFor (channels, sampleRate);
    audioAccess.setSamples (ref, std::move (channels));

    auto* source = documentController->createAudioSource (ref, properties);
    documentController->enableAudioSourceSamplesAccess (source, true);
    return source;
}

AudioModification* HostDocument::addAudioModification (AudioSource* source)
{
    return documentController->createAudioModification (source, nextHostRef(), {});
}

PlaybackRegion* HostDocument::addPlaybackRegion (AudioModification* modification,
                                                 const PlaybackRegionProperties& properties)
{
    return documentController->createPlaybackRegion (modification, nextHostRef(), properties);
}

PlaybackRegion* HostDocument::addRegionCoveringSource (AudioSource* source, double playbackStart)
{
    // 96000 samples at 48000 Hz give 2.0 seconds, used as the length both in the modification and
    // in playback, hence no stretching.
    const auto duration = (double) source->getSampleCount() / source->getSampleRate();
    return addPlaybackRegion (addAudioModification (source), { 0.0, duration, playbackStart, duration });
}

void HostDocument::replaceSamples (AudioSource* source, SourceChannels channels)
{
    auto properties = propertiesFor (channels, source->getSampleRate());
    // The source still reports its old format here, so this compares old with new.
    const bool sameFormat = properties.sampleCount == source->getSampleCount()
                         && properties.channelCount == source->getChannelCount();
    audioAccess.setSamples (source->getHostRef(), std::move (channels));

    if (sameFormat)
    {
        documentController->notifyAudioSourceContentChanged (source, contentUpdateEverythingChanged);
    }
    else
    {
        // The update passes a whole property set, so the name and ID are carried over from the
        // source; otherwise it would pass their defaults.
        properties.name = source->getName();
        properties.persistentID = source->getPersistentID();
        documentController->updateAudioSourceProperties (source, properties);
    }
}

void HostDocument::updateRegion (PlaybackRegion* region, const PlaybackRegionProperties& properties)
{
    documentController->updatePlaybackRegionProperties (region, properties);
}

} // namespace tarnqv::ara::host

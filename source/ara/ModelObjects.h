#pragma once

#include "ara/HostInterfaces.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarnqv::ara
{

class AudioModification;
class DocumentController;
class PlaybackRegion;
class SourceSampleAccess;

struct AudioSourceProperties
{
    std::string name;
    std::string persistentID;
    std::int64_t sampleCount = 0;
    double sampleRate = 44100.0;
    int channelCount = 1;
};

struct AudioModificationProperties
{
    std::string name;
    std::string persistentID;
};

/** Where a region plays: a stretch of its modification's time (seconds) mapped onto a stretch of
    the playback time line (seconds). */
struct PlaybackRegionProperties
{
    double startInModificationTime = 0.0;
    double durationInModificationTime = 0.0;
    double startInPlaybackTime = 0.0;
    double durationInPlaybackTime = 0.0;
};

/**
    One piece of audio the host owns: its format and, while sample access is enabled, its samples,
    read through AudioSourceReader.

    Thread: created, edited and destroyed by its DocumentController on the host's document thread;
    the property getters are read by renderers while the host serialises edits with rendering.
*/
class AudioSource
{
public:
    ~AudioSource();

    DocumentController& getDocumentController() const noexcept { return documentController; }
    AudioSourceHostRef getHostRef() const noexcept { return hostRef; }

    const std::string& getName() const noexcept { return properties.name; }
    const std::string& getPersistentID() const noexcept { return properties.persistentID; }
    std::int64_t getSampleCount() const noexcept { return properties.sampleCount; }
    double getSampleRate() const noexcept { return properties.sampleRate; }
    int getChannelCount() const noexcept { return properties.channelCount; }
    bool isSampleAccessEnabled() const noexcept;

    const std::vector<AudioModification*>& getAudioModifications() const noexcept { return audioModifications; }

    AudioSource (const AudioSource&) = delete;
    AudioSource& operator= (const AudioSource&) = delete;

private:
    friend class DocumentController;
    friend class AudioSourceReader;

    AudioSource (DocumentController&, AudioSourceHostRef, const AudioSourceProperties&);

    DocumentController& documentController;
    AudioSourceHostRef hostRef;
    AudioSourceProperties properties;
    std::vector<AudioModification*> audioModifications;
    std::shared_ptr<SourceSampleAccess> sampleAccess; // shared with the readers on this source
};

/**
    An edit layer over one audio source; the plug-in's processing of the source lives here.

    Thread: as AudioSource.
*/
class AudioModification
{
public:
    DocumentController& getDocumentController() const noexcept { return documentController; }
    AudioModificationHostRef getHostRef() const noexcept { return hostRef; }
    AudioSource* getAudioSource() const noexcept { return &audioSource; }

    const std::string& getName() const noexcept { return properties.name; }
    const std::string& getPersistentID() const noexcept { return properties.persistentID; }

    const std::vector<PlaybackRegion*>& getPlaybackRegions() const noexcept { return playbackRegions; }

    AudioModification (const AudioModification&) = delete;
    AudioModification& operator= (const AudioModification&) = delete;

private:
    friend class DocumentController;

    AudioModification (DocumentController&, AudioSource&, AudioModificationHostRef,
                       const AudioModificationProperties&);

    DocumentController& documentController;
    AudioSource& audioSource;
    AudioModificationHostRef hostRef;
    AudioModificationProperties properties;
    std::vector<PlaybackRegion*> playbackRegions;
};

/**
    A use of an audio modification on the playback time line.

    Thread: as AudioSource.
*/
class PlaybackRegion
{
public:
    /** Regions of this layer carry no head or tail time, so both choices give the same range. */
    enum class IncludeHeadAndTail
    {
        no,
        yes
    };

    DocumentController& getDocumentController() const noexcept { return documentController; }
    PlaybackRegionHostRef getHostRef() const noexcept { return hostRef; }
    AudioModification* getAudioModification() const noexcept { return &audioModification; }

    double getStartInAudioModificationTime() const noexcept { return properties.startInModificationTime; }
    double getDurationInAudioModificationTime() const noexcept { return properties.durationInModificationTime; }
    double getStartInPlaybackTime() const noexcept { return properties.startInPlaybackTime; }
    double getDurationInPlaybackTime() const noexcept { return properties.durationInPlaybackTime; }
    double getEndInPlaybackTime() const noexcept
    {
        return properties.startInPlaybackTime + properties.durationInPlaybackTime;
    }

    /** Start and end in playback time, seconds. */
    juce::Range<double> getTimeRange (IncludeHeadAndTail = IncludeHeadAndTail::no) const noexcept;

    /** Start and end on the playback time line in samples at sampleRate (samplePositionAtTime of
        the start and of the end); an end before the start gives an empty range at the start. */
    juce::Range<juce::int64> getSampleRange (double sampleRate,
                                             IncludeHeadAndTail = IncludeHeadAndTail::no) const noexcept;

    PlaybackRegion (const PlaybackRegion&) = delete;
    PlaybackRegion& operator= (const PlaybackRegion&) = delete;

private:
    friend class DocumentController;

    PlaybackRegion (DocumentController&, AudioModification&, PlaybackRegionHostRef,
                    const PlaybackRegionProperties&);

    DocumentController& documentController;
    AudioModification& audioModification;
    PlaybackRegionHostRef hostRef;
    PlaybackRegionProperties properties;
};

} // namespace tarnqv::ara

#pragma once

#include "ara/HostInterfaces.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <vector>

namespace tarnqv::ara
{

class AudioSource;
class AudioSourceReader;

/**
    One reader of the host on one audio source. Positions outside the source read as silence
    without asking the host; only the part inside the source goes to the host.

    Thread: one thread at a time (the thread of its AudioSourceReader).
*/
class HostAudioReader
{
public:
    HostAudioReader (HostAudioAccess& host, AudioSourceHostRef source, std::int64_t sampleCount,
                     int channelCount);
    ~HostAudioReader();

    HostAudioReader (const HostAudioReader&) = delete;
    HostAudioReader& operator= (const HostAudioReader&) = delete;

    /** Fills count samples from position on in one buffer per source channel. Returns false when
        the host could not deliver them; the buffers then hold silence. */
    bool readAudioSamples (std::int64_t position, std::int64_t count, float* const* buffers);

private:
    HostAudioAccess& host;
    AudioReaderHostRef reader;
    std::int64_t sampleCount;
    std::vector<float*> insidePointers;
};

/**
    What an audio source shares with the readers on it: the host reference, the source's format,
    whether sample access is enabled, and the registry of readers. It outlives the source for as
    long as a reader holds it, so a reader deleted after its source still finds its locks.

    Reads hold readLock shared; model edits (format or content changed, access switched, source
    destroyed) hold it exclusively, so an edit waits for the reads in progress and no reader
    touches the host after an edit that invalidated it. The registry has a lock of its own, so
    that making or deleting a reader never waits for a read of another reader.

    Thread: edits on the host's document thread; reads, and making and deleting readers, on any
    reader's thread.
*/
class SourceSampleAccess
{
public:
    SourceSampleAccess (HostAudioAccess* host, AudioSourceHostRef hostRef, std::int64_t sampleCount,
                        int channelCount, double sampleRate);

    bool isAccessEnabled() const noexcept { return accessEnabled.load(); }

    /** Sample access switched; switching it off closes every reader's host reader. */
    void setAccessEnabled (bool enabled);

    /** The format or the samples changed: every reader on the source turns invalid. */
    void invalidateReaders (std::int64_t newSampleCount, int newChannelCount, double newSampleRate);

    /** The source goes away: every reader turns invalid, and new readers start invalid. */
    void sourceDestroyed();

private:
    friend class AudioSourceReader;

    void invalidateAllLocked();

    std::shared_mutex readLock;
    std::mutex registryLock;

    // Written with both locks held; read with either.
    HostAudioAccess* host;
    AudioSourceHostRef hostRef;
    std::int64_t sampleCount;
    int channelCount;
    double sampleRate;
    bool sourceAlive = true;

    std::atomic<bool> accessEnabled { false };
    std::vector<AudioSourceReader*> readers; // registryLock
};

/**
    Reads the samples of one audio source as a juce::AudioFormatReader (32-bit float). It reports
    itself invalid once the source's properties or samples change or the source goes away, and an
    invalid reader reads silence and fails; it never becomes valid again, so its owner builds a
    new one. A read while sample access is disabled fails too, but leaves the reader valid.

    Thread: built and used by one thread at a time (the read-ahead thread or a rendering thread);
    isValid from any thread.
*/
class AudioSourceReader : public juce::AudioFormatReader
{
public:
    explicit AudioSourceReader (const AudioSource* audioSource);
    ~AudioSourceReader() override;

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

    bool isValid() const noexcept { return valid.load(); }

private:
    friend class SourceSampleAccess;

    std::shared_ptr<SourceSampleAccess> access;
    std::unique_ptr<HostAudioReader> hostReader; // opened at the first read, closed by edits
    std::atomic<bool> valid { false };
    std::vector<float*> channelPointers;
    std::vector<float> scratch; // for source channels the caller did not ask for
};

} // namespace tarnqv::ara

#pragma once

#include "ara/HostInterfaces.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace tarnqv::ara::host
{

/** The samples of one source: one vector per channel, all of the same length. */
using SourceChannels = std::vector<std::vector<float>>;

/**
    A host's audio access over sample vectors held in memory, one set per source. A read outside
    the stored samples, or on a source without samples, fails.

    Thread: any; the samples and the open readers are guarded by one lock, which a read holds
    only while it copies.
*/
class MemoryAudioAccess : public HostAudioAccess
{
public:
    /** Stores (or replaces) the samples of a source. */
    void setSamples (AudioSourceHostRef source, SourceChannels channels);

    AudioReaderHostRef createAudioReaderForSource (AudioSourceHostRef source) override;
    bool readAudioSamples (AudioReaderHostRef reader, std::int64_t samplePosition, std::int64_t samplesPerChannel,
                           float* const* buffers) override;
    void destroyAudioReader (AudioReaderHostRef reader) override;

    int getNumOpenReaders() const;

    /** The source a host reader reads, or nullptr for a reader that is not open. */
    AudioSourceHostRef getSourceOfReader (AudioReaderHostRef reader) const;

private:
    struct Reader
    {
        AudioSourceHostRef source;
    };

    mutable std::mutex lock;
    std::map<AudioSourceHostRef, SourceChannels> samples;
    std::vector<std::unique_ptr<Reader>> readers;
};

} // namespace tarnqv::ara::host

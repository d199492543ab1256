/*
 * Lets juce-style readers fetch an audio source's samples from the host while the document may be
 * edited. An AudioSourceReader enters itself in the registry of the SourceSampleAccess it shares
 * with the source, and opens its HostAudioReader at the first read that finds it valid and access
 * enabled. Edits take readLock exclusively and then registryLock, in that order, before they close
 * host readers or change the format. A read that fails leaves silence in the buffers and returns
 * false.
 */
#include "ara/AudioAccess.h"

#include "ara/ModelObjects.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace tarnqv::ara
{

namespace
{
// Null buffers are skipped, and a count of zero or less writes nothing.
void clearSamples (float* const* buffers, std::size_t numBuffers, std::int64_t offset, std::int64_t count)
{
    if (count <= 0)
        return;
    for (std::size_t c = 0; c < numBuffers; ++c)
        if (buffers[c] != nullptr)
            std::fill_n (buffers[c] + offset, count, 0.0f);
}
} // namespace

//==============================================================================
HostAudioReader::HostAudioReader (HostAudioAccess& hostToUse, AudioSourceHostRef source,
                                  std::int64_t count, int channelCount)
    : host (hostToUse),
      reader (hostToUse.createAudioReaderForSource (source)),
      sampleCount (count),
      insidePointers ((std::size_t) std::max (0, channelCount), nullptr)
{
}

HostAudioReader::~HostAudioReader()
{
    // The host may have returned no reader, in which case there is nothing to give back.
    if (reader != nullptr)
        host.destroyAudioReader (reader);
}

bool HostAudioReader::readAudioSamples (std::int64_t position, std::int64_t count, float* const* buffers)
{
    if (count <= 0)
        return true;

    const auto numChannels = insidePointers.size();
    const auto insideStart = std::clamp<std::int64_t> (position, 0, sampleCount);
    const auto insideEnd = std::clamp<std::int64_t> (position + count, 0, sampleCount);
    const auto lead = std::min (count, insideStart - position);
    const auto inside = std::max<std::int64_t> (0, insideEnd - insideStart);

    clearSamples (buffers, numChannels, 0, lead);
    clearSamples (buffers, numChannels, lead + inside, count - lead - inside);

    // With no sample inside the source the host is not called, and the result only tells whether
    // it supplied a reader.
    if (inside == 0)
        return reader != nullptr;

    bool ok = reader != nullptr;
    if (ok)
    {
        // Shifting each buffer by lead puts the host's first sample right after the leading
        // silence: a read of 300 from position -100 has lead 100, so source sample 0 lands at
        // index 100. Null is not checked here, so each channel needs a real buffer.
        for (std::size_t c = 0; c < numChannels; ++c)
            insidePointers[c] = buffers[c] + lead;
        ok = host.readAudioSamples (reader, insideStart, inside, insidePointers.data());
    }

    // The host may have written part of the range before failing, so that range is cleared again.
    if (! ok)
        clearSamples (buffers, numChannels, lead, inside);
    return ok;
}

//==============================================================================
SourceSampleAccess::SourceSampleAccess (HostAudioAccess* hostToUse, AudioSourceHostRef ref,
                                        std::int64_t count, int channels, double rate)
    : host (hostToUse), hostRef (ref), sampleCount (count), channelCount (channels), sampleRate (rate)
{
}

void SourceSampleAccess::setAccessEnabled (bool enabled)
{
    const std::unique_lock<std::shared_mutex> noReads (readLock);
    const std::lock_guard<std::mutex> registry (registryLock);
    // The readers stay registered and valid; only their host readers go, and each opens a new one
    // at its next read after access returns.
    if (! enabled)
        for (auto* reader : readers)
            reader->hostReader.reset();
    // Access cannot be switched on again once the source is destroyed.
    accessEnabled = enabled && sourceAlive;
}

void SourceSampleAccess::invalidateReaders (std::int64_t newSampleCount, int newChannelCount, double newSampleRate)
{
    const std::unique_lock<std::shared_mutex> noReads (readLock);
    const std::lock_guard<std::mutex> registry (registryLock);
    invalidateAllLocked();
    sampleCount = newSampleCount;
    channelCount = newChannelCount;
    sampleRate = newSampleRate;
}

void SourceSampleAccess::sourceDestroyed()
{
    const std::unique_lock<std::shared_mutex> noReads (readLock);
    const std::lock_guard<std::mutex> registry (registryLock);
    invalidateAllLocked();
    sourceAlive = false;
    accessEnabled = false;
}

// The caller must hold both locks. Emptying the registry means later edits skip these readers, and
// their destructors then find nothing to remove.
void SourceSampleAccess::invalidateAllLocked()
{
    for (auto* reader : readers)
    {
        reader->hostReader.reset();
        reader->valid = false;
    }
    readers.clear();
}

//==============================================================================
AudioSourceReader::AudioSourceReader (const AudioSource* audioSource)
    : juce::AudioFormatReader (nullptr, "ARA audio source"),
      access (audioSource->sampleAccess)
{
    bitsPerSample = 32;
    usesFloatingPointData = true;

    // The format is copied and the reader registered under one lock, so an edit either comes first
    // and its format is seen here, or comes later and finds this reader in the list.
    const std::lock_guard<std::mutex> registry (access->registryLock);
    sampleRate = access->sampleRate;
    lengthInSamples = std::max<juce::int64> (0, access->sampleCount);
    numChannels = (unsigned int) std::max (0, access->channelCount);
    channelPointers.assign (numChannels, nullptr);

    if (access->sourceAlive && access->host != nullptr)
    {
        access->readers.push_back (this);
        valid = true;
    }
}

AudioSourceReader::~AudioSourceReader()
{
    {
        // Once out of the registry, no edit touches this reader any more.
        const std::lock_guard<std::mutex> registry (access->registryLock);
        auto& readers = access->readers;
        readers.erase (std::remove (readers.begin(), readers.end(), this), readers.end());
    }
    hostReader.reset();
}

bool AudioSourceReader::readSamples (int* const* destChannels, int numDestChannels,
                                     int startOffsetInDestBuffer, juce::int64 startSampleInFile,
                                     int numSamples)
{
    if (numSamples <= 0)
        return true;

    const auto numDest = (std::size_t) std::max (0, numDestChannels);
    // JUCE passes sample buffers as int pointers even for float data; usesFloatingPointData tells
    // callers that they hold floats.
    auto* const* dest = reinterpret_cast<float* const*> (destChannels);

    // Source channels the caller gave no destination for are read into scratch space.
    std::size_t missing = 0;
    for (std::size_t c = 0; c < channelPointers.size(); ++c)
        if (c >= numDest || dest[c] == nullptr)
            ++missing;
    // Resized before any pointer into it is taken, since growing may move the storage. For a
    // stereo source, one destination and 512 samples, missing is 1 and 512 floats are needed.
    if (scratch.size() < missing * (std::size_t) numSamples)
        scratch.resize (missing * (std::size_t) numSamples);

    for (std::size_t c = 0, s = 0; c < channelPointers.size(); ++c)
        channelPointers[c] = (c < numDest && dest[c] != nullptr) ? dest[c] + startOffsetInDestBuffer
                                                                   : scratch.data() + (s++) * (std::size_t) numSamples;

    // Held until the read ends, so an edit cannot close hostReader or change the format midway.
    // The scratch space is prepared beforehand, which keeps allocation out of the locked part.
    const std::shared_lock<std::shared_mutex> scoped (access->readLock);

    if (valid.load() && access->accessEnabled.load())
    {
        // A valid reader implies a non-null host and an unchanged format, so the channel count
        // given here matches channelPointers.
        if (hostReader == nullptr)
            hostReader = std::make_unique<HostAudioReader> (*access->host, access->hostRef,
                                                            access->sampleCount, access->channelCount);

        if (hostReader->readAudioSamples (startSampleInFile, numSamples, channelPointers.data()))
            return true;
    }

    // Covers an invalid reader, disabled access and a failed host read alike. The loop after it
    // silences destinations beyond the source's channels.
    clearSamples (channelPointers.data(), channelPointers.size(), 0, numSamples);
    for (std::size_t c = channelPointers.size(); c < numDest; ++c)
        if (dest[c] != nullptr)
            std::fill_n (dest[c] + startOffsetInDestBuffer, numSamples, 0.0f);
    return false;
}

} // namespace tarnqv::ara

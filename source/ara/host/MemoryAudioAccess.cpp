/*
 * Serves sample reads from memory through reader handles. A handle is the address of a small
 * record naming its source, and each read looks up first the record, then that source's samples.
 * Samples are therefore found at read time, so an open reader sees replaced ones at its next read.
 */
#include "ara/host/MemoryAudioAccess.h"

#include <algorithm>

namespace tarnqv::ara::host
{

void MemoryAudioAccess::setSamples (AudioSourceHostRef source, SourceChannels channels)
{
    const std::lock_guard<std::mutex> scoped (lock);
    samples[source] = std::move (channels);
}

AudioReaderHostRef MemoryAudioAccess::createAudioReaderForSource (AudioSourceHostRef source)
{
    const std::lock_guard<std::mutex> scoped (lock);
    // The record is allocated on its own, so its address stays valid as a handle when the vector
    // grows.
    readers.push_back (std::make_unique<Reader> (Reader { source }));
    return readers.back().get();
}

bool MemoryAudioAccess::readAudioSamples (AudioReaderHostRef readerRef, std::int64_t position,
                                          std::int64_t count, float* const* buffers)
{
    const std::lock_guard<std::mutex> scoped (lock);

    // The handle is only compared, not dereferenced, so an unknown or closed one makes the read
    // fail.
    const auto reader = std::find_if (readers.begin(), readers.end(), [readerRef] (const auto& r) { return r.get() == readerRef; });
    if (reader == readers.end())
        return false;

    const auto found = samples.find ((*reader)->source);
    if (found == samples.end() || position < 0 || count < 0)
        return false;

    // The caller must supply one buffer per stored channel.
    for (std::size_t c = 0; c < found->second.size(); ++c)
    {
        const auto& channel = found->second[c];
        // With 100 samples, position 90 and count 10 pass, while count 11 fails. Channels before a
        // failing one have already been copied.
        if (position + count > (std::int64_t) channel.size())
            return false;
        std::copy_n (channel.begin() + position, count, buffers[c]);
    }
    return true;
}

void MemoryAudioAccess::destroyAudioReader (AudioReaderHostRef readerRef)
{
    const std::lock_guard<std::mutex> scoped (lock);
    readers.erase (std::remove_if (readers.begin(), readers.end(), [readerRef] (const auto& r) { return r.get() == readerRef; }),
                   readers.end());
}

int MemoryAudioAccess::getNumOpenReaders() const
{
    const std::lock_guard<std::mutex> scoped (lock);
    return (int) readers.size();
}

AudioSourceHostRef MemoryAudioAccess::getSourceOfReader (AudioReaderHostRef readerRef) const
{
    const std::lock_guard<std::mutex> scoped (lock);
    for (const auto& r : readers)
        if (r.get() == readerRef)
            return r->source;
    return nullptr;
}

} // namespace tarnqv::ara::host

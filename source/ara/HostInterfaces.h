#pragma once

#include <cstdint>

namespace tarnqv::ara
{

// Opaque references by which the host knows its own objects; the plug-in side only stores them
// and hands them back in calls to the host.
using AudioSourceHostRef = const void*;
using AudioModificationHostRef = const void*;
using PlaybackRegionHostRef = const void*;
using AudioReaderHostRef = void*;

/**
    The host's audio access: the plug-in reads the samples of an audio source through readers that
    the host creates for it. A host reader is created only while the source's sample access is
    enabled and is destroyed before access is disabled again.

    Thread: implemented by the host; called from any plug-in thread (the read-ahead thread, the
    rendering thread, the thread of a model edit). Each host reader is used by one thread at a time.
*/
class HostAudioAccess
{
public:
    virtual ~HostAudioAccess() = default;

    /** Returns a new reader for the source, or nullptr when the host cannot provide one. */
    virtual AudioReaderHostRef createAudioReaderForSource (AudioSourceHostRef source) = 0;

    /** Reads samplesPerChannel float samples of every channel of the reader's source, starting at
        samplePosition, into one buffer per channel. The range lies inside the source. Returns
        false when the samples could not be delivered (the buffers' contents are then undefined). */
    virtual bool readAudioSamples (AudioReaderHostRef reader, std::int64_t samplePosition,
                                   std::int64_t samplesPerChannel, float* const* buffers) = 0;

    virtual void destroyAudioReader (AudioReaderHostRef reader) = 0;
};

/** What the host hands over when it creates a document controller: its interfaces. */
struct DocumentControllerHostInstance
{
    HostAudioAccess* audioAccess = nullptr;
};

/** What changed in a content-changed notification. */
enum ContentUpdateFlags : std::uint32_t
{
    contentUpdateEverythingChanged = 0,          // the samples may have changed
    contentUpdateSignalScopeRemainsUnchanged = 1 // something else changed; the samples did not
};

} // namespace tarnqv::ara

/*
 * Builds the objects of the document model and works out where a region lies on the playback time
 * line. Each object keeps references to its parent and controller, so both must outlive it. A
 * region's range is found in seconds first, then converted to samples.
 */
#include "ara/ModelObjects.h"

#include "ara/AudioAccess.h"
#include "ara/DocumentController.h"
#include "ara/TimeConversion.h"

namespace tarnqv::ara
{

AudioSource::AudioSource (DocumentController& controller, AudioSourceHostRef ref,
                          const AudioSourceProperties& initialProperties)
    : documentController (controller),
      hostRef (ref),
      properties (initialProperties),
      sampleAccess (std::make_shared<SourceSampleAccess> (controller.getHostInstance().audioAccess, ref,
                                                          initialProperties.sampleCount,
                                                          initialProperties.channelCount,
                                                          initialProperties.sampleRate))
{
}

AudioSource::~AudioSource()
{
    // Readers share ownership of the access object, which can therefore outlive this source and
    // has to be told that it is gone.
    sampleAccess->sourceDestroyed();
}

bool AudioSource::isSampleAccessEnabled() const noexcept
{
    return sampleAccess->isAccessEnabled();
}

// Does not enter itself in the source's audioModifications; that list is left to
// DocumentController, a friend of both classes.
AudioModification::AudioModification (DocumentController& controller, AudioSource& source,
                                      AudioModificationHostRef ref,
                                      const AudioModificationProperties& initialProperties)
    : documentController (controller), audioSource (source), hostRef (ref), properties (initialProperties)
{
}

PlaybackRegion::PlaybackRegion (DocumentController& controller, AudioModification& modification,
                                PlaybackRegionHostRef ref, const PlaybackRegionProperties& initialProperties)
    : documentController (controller), audioModification (modification), hostRef (ref), properties (initialProperties)
{
}

juce::Range<double> PlaybackRegion::getTimeRange (IncludeHeadAndTail) const noexcept
{
    // A negative duration collapses to an empty range: start 5.0 with duration -2.0 gives 5.0 to
    // 5.0.
    return { getStartInPlaybackTime(), std::max (getStartInPlaybackTime(), getEndInPlaybackTime()) };
}

juce::Range<juce::int64> PlaybackRegion::getSampleRange (double sampleRate, IncludeHeadAndTail include) const noexcept
{
    const auto times = getTimeRange (include);
    // Both ends are converted from absolute times, not from a length, so a region starting exactly
    // where another ends gets the same boundary sample.
    const auto start = samplePositionAtTime (times.getStart(), sampleRate);
    return { start, std::max (start, samplePositionAtTime (times.getEnd(), sampleRate)) };
}

} // namespace tarnqv::ara

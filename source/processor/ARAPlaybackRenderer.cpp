/*
 * Mixes the regions that overlap a played block into a cleared buffer and carries their renderer
 * states from one block to the next. processBlock has two paths: blocking, prefetching or
 * always-non-realtime rendering goes through ensureState, which rebuilds on the spot, and other
 * blocks go to renderRealtime and leave building to the builder. States no longer wanted pass
 * through retire to the disposal thread, with retiredLater as the overflow that flushRetired
 * empties at the next played block. The region hooks, the preparing calls and the blocks share
 * regionStates without a lock, so they must not run at the same time.
 */
#include "processor/ARAPlaybackRenderer.h"

#include "ara/DocumentController.h"

#include <algorithm>
#include <cmath>

namespace
{
tarnqv::ara::PlaybackRegionProperties placementOf (const tarnqv::ara::PlaybackRegion& region) noexcept
{
    return { region.getStartInAudioModificationTime(), region.getDurationInAudioModificationTime(),
             region.getStartInPlaybackTime(), region.getDurationInPlaybackTime() };
}
} // namespace

BrimoLuskARAPlaybackRenderer::BrimoLuskARAPlaybackRenderer (tarnqv::ara::DocumentController* controller,
                                                            BrimoLuskARAParameterState& shared)
    : tarnqv::ara::PlaybackRenderer (controller),
      readAheadThread (readAheadThreadName),
      sharedParameters (shared)
{
    // Runs from construction to destruction, across every prepare and release, so readers opened
    // at any time in between have a thread to fill them.
    readAheadThread.startThread (juce::Thread::Priority::high);
}

// The order matters: builds run on this object and end first, then the states go with their
// readers, and only then does the thread that fills those readers stop.
BrimoLuskARAPlaybackRenderer::~BrimoLuskARAPlaybackRenderer()
{
    builder.cancelAll();
    dropAllStates();
    regionStates.clear();
    readAheadThread.stopThread (2000);
}

void BrimoLuskARAPlaybackRenderer::prepareToPlay (double rate, int maximumSamplesPerBlock, int channels,
                                                  juce::AudioProcessor::ProcessingPrecision,
                                                  AlwaysNonRealtime alwaysNonRealtime)
{
    // The builder reads these settings; it has stopped before they change.
    builder.cancelAll();
    dropAllStates();

    sampleRate = rate;
    maxBlockSize = std::max (1, maximumSamplesPerBlock);
    numChannels = std::max (1, channels);
    // When the host renders this instance offline only, processBlock takes the blocking path even
    // for blocks not flagged as non-realtime.
    useReadAhead = alwaysNonRealtime == AlwaysNonRealtime::no;

    const int fadeChannels = std::max (2, numChannels);
    fadeOut.setSize (fadeChannels, crossFadeSamples);
    fadeIn.setSize (fadeChannels, crossFadeSamples);

    // Every assigned region has its entry, so blocks never insert into the map.
    for (auto* region : getPlaybackRegions())
        if (region != nullptr && regionStates.count (region) == 0)
            addEntry (region);
}

void BrimoLuskARAPlaybackRenderer::releaseResources()
{
    builder.cancelAll();
    dropAllStates();
}

// Empties the entries but keeps them and their ids, so the regions stay assigned and the next
// block that reaches one starts from a fresh build.
void BrimoLuskARAPlaybackRenderer::dropAllStates()
{
    // Preparing or releasing: no block runs, so the states can go here, after any that wait.
    for (auto& retired : retiredLater)
        retired.reset();
    for (auto& [region, entry] : regionStates)
    {
        entry.state.reset();
        entry.incoming.reset();
        entry.buildPending = false;
        entry.playedTo = -1;
        entry.blocksAway = 0;
        entry.rebuilds = 0;
        // The ticket moves on instead of returning to zero, so the number of a build asked for
        // before the reset does not come round again.
        ++entry.ticket;
    }
}

// Callers check first that the region has no entry, since a second call would give the existing
// one a new id. Ids only count up, so a new region at a freed region's address is still told
// apart. The reference stays valid while other regions are inserted, as std::map does not move its
// nodes.
BrimoLuskARAPlaybackRenderer::RegionEntry& BrimoLuskARAPlaybackRenderer::addEntry (const tarnqv::ara::PlaybackRegion* region)
{
    auto& entry = regionStates[region];
    entry.id = nextEntryId++;
    builder.entryAdded (entry.id);
    return entry;
}

void BrimoLuskARAPlaybackRenderer::didAddPlaybackRegion (tarnqv::ara::PlaybackRegion* region)
{
    if (regionStates.count (region) == 0)
        addEntry (region);
}

void BrimoLuskARAPlaybackRenderer::willRemovePlaybackRegion (tarnqv::ara::PlaybackRegion* region)
{
    const auto found = regionStates.find (region);
    if (found == regionStates.end())
        return;

    // From here on the builder makes no reader on the region's source, which may go next.
    builder.entryRemoved (found->second.id);

    // No block runs now; the states go to the disposal thread, or are freed here when it is full.
    auto entry = std::move (found->second);
    regionStates.erase (found);
    // Resetting an empty pointer does nothing, so an entry without one or both states needs no
    // check.
    for (auto* state : { &entry.state, &entry.incoming })
        if (! disposal.retire (*state))
            state->reset();
}

// Gives nullptr for an unknown region and also for one that has only incoming renderers. The entry
// keeps ownership, so the pointer holds only until the state is next replaced or retired.
const BrimoLuskARAPlaybackRenderer::RegionState*
BrimoLuskARAPlaybackRenderer::findRegionState (const tarnqv::ara::PlaybackRegion* region) const
{
    const auto found = regionStates.find (region);
    return found != regionStates.end() ? found->second.state.get() : nullptr;
}

int BrimoLuskARAPlaybackRenderer::getRebuildCount (const tarnqv::ara::PlaybackRegion* region) const
{
    const auto found = regionStates.find (region);
    return found != regionStates.end() ? found->second.rebuilds : 0;
}

int BrimoLuskARAPlaybackRenderer::getNumLiveStates() const
{
    return (int) std::count_if (regionStates.begin(), regionStates.end(), [] (const auto& item)
                                { return item.second.state != nullptr || item.second.incoming != nullptr; });
}

// The queue is looked at before the deadline, so a timeout of 0 still succeeds when nothing is
// queued. States parked in retiredLater are not counted.
bool BrimoLuskARAPlaybackRenderer::waitForFreeingForTesting (int timeoutMs) const
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (disposal.getNumQueued() > 0)
    {
        if (juce::Time::getMillisecondCounterHiRes() >= deadline)
            return false;
        juce::Thread::sleep (5);
    }
    return true;
}

// Holds just what forces a rebuild when it changes. Intensity, timing, width, wide level and
// wet-only are left out, because they reach running renderers with the values of each block.
BrimoLuskARAPlaybackRenderer::RegionSettings
BrimoLuskARAPlaybackRenderer::settingsFor (const tarnqv::ara::PlaybackRegion& region, const tarnqv::ara::AudioSource& source,
                                           const Values& values) const noexcept
{
    RegionSettings settings;
    settings.source = &source;
    settings.placement = placementOf (region);
    settings.sourceSampleRate = source.getSampleRate();
    settings.sourceChannels = std::max (1, source.getChannelCount());
    settings.engineMode = values.engineMode;
    settings.variationIndex = values.variationIndex;
    settings.wide = values.wide;
    settings.bypass = values.bypass;
    return settings;
}

// The longest forward gap that is rendered and discarded instead of rebuilt: four blocks or 0.1 s,
// whichever is longer. At 44100 Hz, blocks of 512 give max (2048, 4410) = 4410 samples, and blocks
// of 2048 give 8192.
std::int64_t BrimoLuskARAPlaybackRenderer::catchUpThreshold() const noexcept
{
    return std::max<std::int64_t> (4 * (std::int64_t) maxBlockSize, std::lround (0.1 * sampleRate));
}

std::int64_t BrimoLuskARAPlaybackRenderer::lookAheadSamples() const noexcept
{
    // Longer than a build with its pre-roll takes (tens of milliseconds), short enough that only
    // the next few clips of a track hold renderers.
    return std::max<std::int64_t> (8 * (std::int64_t) maxBlockSize, std::lround (0.5 * sampleRate));
}

// Gives a state away without freeing it on the audio thread. On false the pointer still owns the
// state, so callers must leave it in its entry.
bool BrimoLuskARAPlaybackRenderer::retire (std::unique_ptr<RegionState>& state) noexcept
{
    if (disposal.retire (state))
        return true;

    for (auto& slot : retiredLater)
        if (slot == nullptr)
        {
            slot = std::move (state);
            return true;
        }
    return false; // the caller keeps it and tries again in a later block
}

// Stops at the first refusal, since the remaining slots would meet the same full queue; they wait
// for the next played block.
void BrimoLuskARAPlaybackRenderer::flushRetired() noexcept
{
    for (auto& slot : retiredLater)
        if (slot != nullptr && ! disposal.retire (slot))
            return;
}

void BrimoLuskARAPlaybackRenderer::freeStatesAwayFromPlay (std::int64_t blockStart)
{
    // A state is in use while the play position lies in [its rendered position - look-ahead,
    // its rendered position + the catch-up threshold]; counted in played blocks, so offline
    // renders free the same states at the same blocks every time.
    const auto threshold = catchUpThreshold();
    const auto lookAhead = lookAheadSamples();

    for (auto& [region, entry] : regionStates)
    {
        // A pending build counts as well, so one asked for a region that playback then left is
        // cancelled below.
        if (entry.state == nullptr && entry.incoming == nullptr && ! entry.buildPending)
            continue;

        // The reference is the best known position: where the playing state has rendered to, else
        // where the incoming one has, else the end of the last overlap, else the region's start.
        std::int64_t reference = region->getSampleRange (sampleRate).getStart();
        if (entry.state != nullptr && entry.state->positioned)
            reference = entry.state->renderedTo;
        else if (entry.incoming != nullptr)
            reference = entry.incoming->renderedTo;
        else if (entry.playedTo >= 0)
            reference = entry.playedTo;

        // With 44100 Hz, blocks of 512 and a reference of 100000, the look-ahead is 22050 and the
        // threshold 4410, so block starts from 77950 to 104410 count as near.
        const bool near = blockStart >= reference - lookAhead && blockStart <= reference + threshold;
        entry.blocksAway = near ? 0 : entry.blocksAway + 1;
        // The count has to be unbroken, as one near block sets it back to 0; the sixteenth block
        // away in a row frees.
        if (entry.blocksAway < idleBlocksBeforeFree)
            continue;

        cancelBuilds (entry);
        // If either state is refused, blocksAway stays at or above the limit, so the next block
        // tries again unless play has come near.
        if (retire (entry.incoming) && retire (entry.state))
        {
            entry.playedTo = -1;
            entry.blocksAway = 0;
        }
    }
}

bool BrimoLuskARAPlaybackRenderer::processBlock (juce::AudioBuffer<float>& buffer,
                                                 juce::AudioProcessor::Realtime realtime,
                                                 const juce::AudioPlayHead::PositionInfo& positionInfo) noexcept
{
    // Regions add their output to the buffer, so it has to start silent; this is also what a
    // stopped transport plays.
    buffer.clear();

    // Returning here also stops the blocksAway counts, so states survive a pause of any length.
    if (! positionInfo.getIsPlaying())
        return true;

    const auto blockStart = (juce::int64) positionInfo.getTimeInSamples().orFallback (0);
    const auto blockEnd = std::max (blockStart, blockStart + buffer.getNumSamples());

    // Once any instance has synced the document's state, every renderer of the document follows it.
    const auto values = sharedParameters.syncVersion.load() != 0 ? sharedParameters.load() : parameterSnapshot;
    // Lets getParameterSnapshot report the wet-only setting this block really renders with, even
    // when it came from the shared state.
    parameterSnapshot.wetOnly = values.wetOnly;

    const bool blocking = realtime == juce::AudioProcessor::Realtime::no;
    offlineRendering = blocking;
    const bool buildsOnTheBuilder = ! blocking && ! prefetchRendering && useReadAhead;

    // Comes before anything new is retired, so slots freed here can take this block's states.
    flushRetired();
    if (buildsOnTheBuilder)
        takeBuildResults();
    freeStatesAwayFromPlay (blockStart);

    for (auto* region : getPlaybackRegions())
    {
        if (region == nullptr)
            continue;

        const auto range = region->getSampleRange (sampleRate, tarnqv::ara::PlaybackRegion::IncludeHeadAndTail::no);
        const auto overlapStart = std::max (blockStart, range.getStart());
        // A block of 1000 to 1512 and a region of 1200 to 5000 overlap from 1200 to 1512, which is
        // written from buffer offset 200.
        const auto overlapEnd = std::min (range.getEnd(), blockEnd);
        auto* modification = region->getAudioModification();
        auto* source = modification != nullptr ? modification->getAudioSource() : nullptr;
        if (overlapStart >= overlapEnd || source == nullptr)
            continue;

        const auto found = regionStates.find (region);
        if (found == regionStates.end() && buildsOnTheBuilder)
            continue; // not assigned through the host calls: nothing is inserted on the audio thread
        auto& entry = found != regionStates.end() ? found->second : addEntry (region);

        if (buildsOnTheBuilder)
        {
            renderRealtime (entry, *region, *source, overlapStart, overlapEnd, blockStart, values, buffer);
        }
        else
        {
            // Creates the state when there is none, so the dereference below is valid.
            ensureState (entry, region, source, overlapStart, values);
            auto& state = *entry.state;
            const auto length = overlapEnd - overlapStart;
            for (juce::int64 done = 0; done < length;)
            {
                // With a maximum block size of 512, an overlap of 1000 samples is rendered as 512
                // and then 488.
                const auto chunk = (int) std::min<juce::int64> (advanceChunkSize(), length - done);
                advanceInput (state, chunk, values, true, blocking, &buffer, (int) (overlapStart - blockStart + done));
                done += chunk;
            }
        }
        entry.playedTo = overlapEnd;
    }

    if (buildsOnTheBuilder)
    {
        // The end of this block is where the next one starts if playback simply runs on.
        builder.setPlayPosition (blockEnd);
        preBuildUpcomingRegions (blockEnd, values);
    }

    return true;
}

// Brings the entry's state to startSample in one of three ways: a full rebuild, rendering and
// discarding a short gap, or nothing to skip when playback is continuous.
void BrimoLuskARAPlaybackRenderer::ensureState (RegionEntry& entry, const tarnqv::ara::PlaybackRegion* region,
                                                const tarnqv::ara::AudioSource* source, std::int64_t startSample,
                                                const Values& values)
{
    // Renderers handed over by the builder in real-time use give way to a rebuild here.
    cancelBuilds (entry);
    retire (entry.incoming);

    if (entry.state == nullptr)
        entry.state = std::make_unique<RegionState>();

    auto& state = *entry.state;
    const auto settings = settingsFor (*region, *source, values);
    const bool readerInvalid = state.sourceReader != nullptr && ! state.sourceReader->isValid();

    // The last test catches a jump backwards: renderers only move forward, so earlier samples need
    // a new build.
    if (state.renderer == nullptr || ! state.playsDouble || ! state.positioned || state.settings != settings
        || readerInvalid || startSample < state.renderedTo)
    {
        ++entry.rebuilds;
        resetState (state, settings, values, startSample);
        return;
    }

    // Never negative here, because backward jumps have returned above. With a threshold of 4410, a
    // gap of 3000 is discarded and one of 6000 rebuilds.
    const auto gap = startSample - state.renderedTo;
    if (gap > catchUpThreshold())
    {
        ++entry.rebuilds;
        resetState (state, settings, values, startSample);
        return;
    }

    discardGap (state, gap, values);
}

#pragma once

#include "ara/AudioAccess.h"
#include "ara/ModelObjects.h"
#include "ara/Roles.h"
#include "engine/AsyncRenderer.h"
#include "engine/LatencyMatchedBypass.h"
#include "processor/ARAParameterState.h"
#include "processor/ARARegionBuilder.h"
#include "processor/ARARegionState.h"
#include "processor/ARAStateDisposal.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

/**
    Renders the playback regions the host assigns to one bound instance: each region from its
    audio source, read ahead by a buffering reader, resampled onto the time line and run through
    renderers of its own, pre-rolled by their latency so the region plays without delay. A region
    keeps its state between blocks; its renderers are rebuilt when the settings they were built
    for, its source, its reader's validity or the region's placement change, or when playback
    jumps, and small forward gaps are rendered and thrown away. The reader is kept across rebuilds
    while it stays valid. States of regions that left the document, or whose play position has
    stayed away from them for a while, are freed.

    Blocking (non-realtime or prefetching) blocks rebuild in the block that needs it, so offline
    renders are reproducible. Real-time blocks never build: the region builder builds and
    pre-rolls renderers for the hand-over position (ahead of regions about to start), the old ones
    play until the new ones are ready, and a region without usable renderers plays its source
    without its double meanwhile; every hand-over cross-fades over at most 64 samples.

    Thread: constructed and destroyed on the host's document thread; the region hooks there too;
    prepareToPlay and releaseResources on the host's preparing thread; processBlock (and everything
    it calls) on the host's audio or offline rendering thread. The read-ahead thread fills the
    buffering readers, the builder builds, the disposal thread frees.

    Implemented in ARAPlaybackRenderer.cpp (blocks, region entries and blocking rebuilds),
    ARARealtimeRegions.cpp (real-time blocks), ARARegionBuilds.cpp (the builder's work) and
    ARARegionRendering.cpp (building and advancing a state).
*/
class BrimoLuskARAPlaybackRenderer : public tarnqv::ara::PlaybackRenderer
{
public:
    using AsyncRenderer = tarnqv::doubler::AsyncRenderer;
    using LatencyMatchedBypass = tarnqv::doubler::LatencyMatchedBypass;
    using RegionState = BrimoLuskARARegionState;
    using RegionSettings = BrimoLuskARARegionSettings;

    BrimoLuskARAPlaybackRenderer (tarnqv::ara::DocumentController* controller,
                                  BrimoLuskARAParameterState& sharedParameters);
    ~BrimoLuskARAPlaybackRenderer() override;

    bool processBlock (juce::AudioBuffer<float>& buffer, juce::AudioProcessor::Realtime realtime,
                       const juce::AudioPlayHead::PositionInfo& positionInfo) noexcept override;

    void prepareToPlay (double sampleRate, int maximumSamplesPerBlock, int numChannels,
                        juce::AudioProcessor::ProcessingPrecision precision,
                        AlwaysNonRealtime alwaysNonRealtime = AlwaysNonRealtime::no) override;
    void releaseResources() override;

    /** The owning processor's engine values and prefetch flag, written before every block on the
        audio thread. The values stand until any instance has synced the shared state. */
    void setParameterSnapshot (const BrimoLuskARAParameterValues& values, bool prefetch) noexcept
    {
        parameterSnapshot = values;
        prefetchRendering = prefetch;
    }

    const BrimoLuskARAParameterValues& getParameterSnapshot() const noexcept { return parameterSnapshot; }
    bool isPrefetchRendering() const noexcept { return prefetchRendering; }

    //==============================================================================================
    // Inspection (same thread as processBlock, between blocks).

    /** The state a region plays with, or nullptr. */
    const RegionState* findRegionState (const tarnqv::ara::PlaybackRegion* region) const;
    /** Builds of the region's renderers since the last prepare (a first build counts). */
    int getRebuildCount (const tarnqv::ara::PlaybackRegion* region) const;
    /** Regions that have a state or renderers being handed over. */
    int getNumLiveStates() const;
    /** Waits until the disposal thread has freed every state handed to it (tests; not the audio
        thread). */
    bool waitForFreeingForTesting (int timeoutMs) const;
    /** Waits until the builder has nothing queued or under way (tests; not the audio thread). */
    bool waitForBuildsForTesting (int timeoutMs) const { return builder.waitUntilIdle (timeoutMs); }

    static constexpr const char* readAheadThreadName = "BrimoLusk ARA read-ahead";

    /** Played blocks with the play position away from a state before it is freed. */
    static constexpr int idleBlocksBeforeFree = 16;
    /** Hand-overs cross-fade over at most this many samples. */
    static constexpr int crossFadeSamples = 64;
    /** How long a real-time catch-up waits, in all, for its renderers to render the gap. */
    static constexpr double catchUpWaitLimitMs = 10.0;

protected:
    void didAddPlaybackRegion (tarnqv::ara::PlaybackRegion* region) override;
    void willRemovePlaybackRegion (tarnqv::ara::PlaybackRegion* region) override;

private:
    using Values = BrimoLuskARAParameterValues;
    using Job = BrimoLuskARABuildJob;

    /** One assigned region: the entry lives from assignment to removal, its states come and go. */
    struct RegionEntry
    {
        std::uint64_t id = 0;                    // unique for this renderer; builds carry it
        std::unique_ptr<RegionState> state;      // what plays, or none
        std::unique_ptr<RegionState> incoming;   // built renderers waiting for their hand-over
        std::uint64_t ticket = 0;                // the latest build asked for
        bool buildPending = false;
        RegionSettings wanted;                   // settings of the pending build
        std::int64_t playedTo = -1;              // end of the last block that overlapped it
        int blocksAway = 0;                      // played blocks the play position stayed away
        int rebuilds = 0;
    };

    // Region entries (document and preparing threads).
    RegionEntry& addEntry (const tarnqv::ara::PlaybackRegion* region);
    void dropAllStates();

    // Per block.
    RegionSettings settingsFor (const tarnqv::ara::PlaybackRegion& region, const tarnqv::ara::AudioSource& source,
                                const Values& values) const noexcept;
    std::int64_t catchUpThreshold() const noexcept;
    std::int64_t lookAheadSamples() const noexcept;
    void freeStatesAwayFromPlay (std::int64_t blockStart);
    bool retire (std::unique_ptr<RegionState>& state) noexcept;
    void flushRetired() noexcept;

    // Blocking blocks: rebuilds in the block.
    void ensureState (RegionEntry& entry, const tarnqv::ara::PlaybackRegion* region,
                      const tarnqv::ara::AudioSource* source, std::int64_t startSample, const Values& values);

    // Real-time blocks (ARARealtimeRegions.cpp).
    void takeBuildResults() noexcept;
    void preBuildUpcomingRegions (std::int64_t blockEnd, const Values& values) noexcept;
    void renderRealtime (RegionEntry& entry, const tarnqv::ara::PlaybackRegion& region,
                         const tarnqv::ara::AudioSource& source, std::int64_t overlapStart, std::int64_t overlapEnd,
                         std::int64_t blockStart, const Values& values, juce::AudioBuffer<float>& block) noexcept;
    void requestBuild (RegionEntry& entry, const RegionSettings& settings, std::int64_t startSample,
                       const Values& values, bool newReader) noexcept;
    void cancelBuilds (RegionEntry& entry) noexcept;
    void playSpan (RegionState& state, int numSamples, const Values& values, juce::AudioBuffer<float>& output,
                   int outputOffset) noexcept;
    void handOver (RegionEntry& entry, std::int64_t at, bool crossFade, std::int64_t overlapEnd,
                   std::int64_t blockStart, const Values& values, juce::AudioBuffer<float>& block) noexcept;
    void catchUp (RegionState& state, std::int64_t gap, const Values& values) noexcept;
    void positionFill (RegionState& state, const RegionSettings& current, std::int64_t startSample) noexcept;

    // Builds on the builder thread (ARARegionBuilds.cpp).
    void build (Job& job);

    // Region rendering (ARARegionRendering.cpp).
    void configureState (RegionState& state, const RegionSettings& settings, std::int64_t startSample) const noexcept;
    void resetState (RegionState& state, const RegionSettings& settings, const Values& values, std::int64_t startSample);
    void preRoll (RegionState& state, const Values& values, const std::function<bool()>& abandon = {});
    /** Renders numSamples of the region with its renderers, controlled by the values; with an
        output, adds the result there at outputOffset (the wide level matters only then). */
    void advanceInput (RegionState& state, int numSamples, const Values& values, bool advancePosition,
                       bool blocking, juce::AudioBuffer<float>* output = nullptr, int outputOffset = 0);
    void discardGap (RegionState& state, std::int64_t gap, const Values& values);
    void advanceFill (RegionState& state, int numSamples, bool wide, bool wetOnly, juce::AudioBuffer<float>& output,
                      int outputOffset) noexcept;
    void resampleInput (RegionState& state, int numSamples, bool blocking) noexcept;
    void openReader (RegionState& state, const tarnqv::ara::AudioSource* source);
    void primeReader (RegionState& state, int timeoutMs) noexcept;
    void buildRenderers (RegionState& state, const RegionSettings& settings, const Values& values);
    void sizeBuffers (RegionState& state) const;
    int readSourceRange (RegionState& state, int numSamples, bool blocking, std::int64_t& first) noexcept;
    void mixPair (const RegionState& state, int numSamples, juce::AudioBuffer<float>& output, int outputOffset,
                  double width, double wideLevel, bool wetOnly) const;
    int advanceChunkSize() const noexcept { return juce::jmax (maxBlockSize, 256); }

    /** How long a rebuild may wait for the read-ahead to buffer where it reads (blocking rendering
        and the builder only), ms. */
    static constexpr int primingWaitMs = 100;

    double sampleRate = 44100.0;
    int maxBlockSize = 512;
    int numChannels = 1;
    bool useReadAhead = true;
    juce::TimeSliceThread readAheadThread;
    std::map<const tarnqv::ara::PlaybackRegion*, RegionEntry> regionStates;
    std::uint64_t nextEntryId = 1;
    BrimoLuskARAParameterValues parameterSnapshot;
    bool prefetchRendering = false;
    bool offlineRendering = false; // the block in work is rendered non-realtime
    double catchUpDeadlineMs = 0.0; // while a real-time catch-up waits for its renderers: when it stops
    BrimoLuskARAParameterState& sharedParameters;

    ARAStateDisposal disposal;
    std::array<std::unique_ptr<RegionState>, 64> retiredLater; // states the full disposal queue could not take
    juce::AudioBuffer<float> fadeOut, fadeIn;                  // cross-fade scratch, sized at prepare
    ARARegionBuilder builder { [this] (Job& job) { build (job); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrimoLuskARAPlaybackRenderer)
};

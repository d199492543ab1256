#pragma once

#include "ara/AudioAccess.h"
#include "ara/ModelObjects.h"
#include "ara/Roles.h"
#include "engine/AsyncRenderer.h"
#include "engine/LatencyMatchedBypass.h"
#include "processor/ARAParameterState.h"
#include "processor/ARAReaderDisposal.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <map>
#include <memory>

/**
    Renders the playback regions the host assigns to one bound instance: each region from its
    audio source, read ahead by a buffering reader, resampled onto the time line and run through
    renderers of its own, pre-rolled by their latency at every rebuild so the region plays without
    delay. A region keeps its state between blocks; a state is rebuilt when the settings it was
    built for, its source, its reader's validity or the region's placement change, or when
    playback jumps, and small forward gaps are rendered and thrown away.

    Thread: constructed and destroyed on the host's document thread; prepareToPlay and
    releaseResources on the host's preparing thread; processBlock (and everything it calls) on the
    host's audio or offline rendering thread. The read-ahead thread fills the buffering readers.

    Implemented in ARAPlaybackRenderer.cpp (blocks and region states) and ARARegionRendering.cpp.
*/
class BrimoLuskARAPlaybackRenderer : public tarnqv::ara::PlaybackRenderer
{
public:
    using AsyncRenderer = tarnqv::doubler::AsyncRenderer;
    using LatencyMatchedBypass = tarnqv::doubler::LatencyMatchedBypass;

    /** What one region renders with between blocks. */
    struct RegionState
    {
        const tarnqv::ara::PlaybackRegion* region = nullptr; // not owned; compared only
        const tarnqv::ara::AudioSource* source = nullptr;    // not owned; compared only
        std::unique_ptr<juce::AudioFormatReader> reader;
        juce::BufferingAudioReader* bufferingReader = nullptr; // inside reader, or none
        tarnqv::ara::AudioSourceReader* sourceReader = nullptr; // inside reader; tells validity
        std::unique_ptr<AsyncRenderer> renderer;               // the left one in the wide path
        std::unique_ptr<AsyncRenderer> wideRightRenderer;
        std::unique_ptr<LatencyMatchedBypass> wideBypass;      // dry delay of the wide path
        juce::AudioBuffer<float> sourceBlock;                  // raw source samples of one advance
        juce::AudioBuffer<float> workBuffer;                   // resampled input, then the output
        juce::AudioBuffer<float> wideDryBuffer, wideLeftBuffer, wideRightBuffer;
        double readPosition = 0.0;                             // next source position, source samples
        double readStep = 1.0;                                 // source samples per output sample
        double sourceSampleRate = 44100.0;
        std::int64_t renderedTo = 0;                           // time line sample rendered up to
        int sourceChannels = 0;
        int processChannels = 0;
        int engineMode = -1;
        int variationIndex = -1;
        bool wide = false;
        bool bypass = false;
        tarnqv::ara::PlaybackRegionProperties placement;       // the region's times at the rebuild
        int rebuilds = 0;                                      // rebuilds so far (for inspection)
    };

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

    /** The state of a region rendered so far, or nullptr (for inspection; same thread as
        processBlock, between blocks). */
    const RegionState* findRegionState (const tarnqv::ara::PlaybackRegion* region) const;

    /** The read-ahead thread's name. */
    static constexpr const char* readAheadThreadName = "BrimoLusk ARA read-ahead";

private:
    void ensureState (RegionState& state, const tarnqv::ara::PlaybackRegion* region,
                      const tarnqv::ara::AudioSource* source, std::int64_t startSample, int engineMode,
                      int variationIndex, double intensity, double timing, double width, bool wide, bool bypass);

    // Region rendering (ARARegionRendering.cpp).
    void resetState (RegionState& state, const tarnqv::ara::PlaybackRegion* region,
                     const tarnqv::ara::AudioSource* source, int engineMode, int variationIndex,
                     double intensity, double timing, double width, bool wide, bool bypass,
                     std::int64_t startSample);
    void advanceInput (RegionState& state, int numSamples, double intensity, double timing, double width,
                       bool advancePosition, bool blocking, juce::AudioBuffer<float>* output, int outputOffset,
                       double wideLevel, bool wetOnly);
    void openReader (RegionState& state, const tarnqv::ara::AudioSource* source);
    void buildRenderers (RegionState& state, int engineMode, int variationIndex, double intensity,
                         double timing, double width, bool wide);
    int readSourceRange (RegionState& state, int numSamples, bool blocking, std::int64_t& first);
    void mixPair (const RegionState& state, int numSamples, juce::AudioBuffer<float>& output, int outputOffset,
                  double width, double wideLevel, bool wetOnly) const;
    static bool placementChanged (const RegionState& state, const tarnqv::ara::PlaybackRegion& region) noexcept;
    int advanceChunkSize() const noexcept { return juce::jmax (maxBlockSize, 256); }

    double sampleRate = 44100.0;
    int maxBlockSize = 512;
    int numChannels = 1;
    bool useReadAhead = true;
    juce::TimeSliceThread readAheadThread;
    ARAReaderDisposal readerDisposal { readAheadThread };
    std::map<const tarnqv::ara::PlaybackRegion*, RegionState> regionStates;
    BrimoLuskARAParameterValues parameterSnapshot;
    bool prefetchRendering = false;
    bool offlineRendering = false; // the block in work is rendered non-realtime
    BrimoLuskARAParameterState& sharedParameters;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrimoLuskARAPlaybackRenderer)
};

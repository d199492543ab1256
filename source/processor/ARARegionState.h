#pragma once

#include "ara/AudioAccess.h"
#include "ara/ModelObjects.h"
#include "engine/AsyncRenderer.h"
#include "engine/LatencyMatchedBypass.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <memory>

/** What a region is rendered with: the settings its renderers are built for and the region's
    placement and source at that time. Plain values; compared to decide on a rebuild. */
struct BrimoLuskARARegionSettings
{
    const tarnqv::ara::AudioSource* source = nullptr; // not owned; compared only
    tarnqv::ara::PlaybackRegionProperties placement;  // the region's times, seconds
    double sourceSampleRate = 44100.0;
    int sourceChannels = 1;                            // max(1, the source's channel count)
    int engineMode = -1;
    int variationIndex = -1;
    bool wide = false;
    bool bypass = false;

    bool operator== (const BrimoLuskARARegionSettings& other) const noexcept
    {
        const auto& a = placement;
        const auto& b = other.placement;
        return source == other.source && a.startInModificationTime == b.startInModificationTime
            && a.durationInModificationTime == b.durationInModificationTime
            && a.startInPlaybackTime == b.startInPlaybackTime && a.durationInPlaybackTime == b.durationInPlaybackTime
            && sourceSampleRate == other.sourceSampleRate && sourceChannels == other.sourceChannels
            && engineMode == other.engineMode && variationIndex == other.variationIndex && wide == other.wide
            && bypass == other.bypass;
    }
    bool operator!= (const BrimoLuskARARegionSettings& other) const noexcept { return ! (*this == other); }
};

/**
    What one region renders with between blocks: its readers, its renderers and its positions.
    A state plays its double while its renderers are aligned with renderedTo; without them (after
    a seek, or before its first renderers arrive in real-time use) it plays the fill, the region's
    own source without a double.

    Thread: the thread that owns it: the audio (or offline rendering) thread while it plays, the
    region builder while it is built, the disposal thread when it is freed; handed between them
    through lock-free queues.
*/
struct BrimoLuskARARegionState
{
    using AsyncRenderer = tarnqv::doubler::AsyncRenderer;
    using LatencyMatchedBypass = tarnqv::doubler::LatencyMatchedBypass;

    BrimoLuskARARegionSettings settings;                    // what the renderers were built for
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::BufferingAudioReader* bufferingReader = nullptr;  // inside reader, or none
    tarnqv::ara::AudioSourceReader* sourceReader = nullptr; // inside reader; tells validity
    std::unique_ptr<AsyncRenderer> renderer;                // the left one in the wide path
    std::unique_ptr<AsyncRenderer> wideRightRenderer;
    std::unique_ptr<LatencyMatchedBypass> wideBypass;       // dry delay of the wide path
    juce::AudioBuffer<float> sourceBlock;                   // raw source samples of one advance
    juce::AudioBuffer<float> workBuffer;                    // resampled input, then the output
    juce::AudioBuffer<float> wideDryBuffer, wideLeftBuffer, wideRightBuffer;
    double readPosition = 0.0;                              // next source position, source samples
    double readStep = 1.0;                                  // source samples per output sample
    std::int64_t renderedTo = 0;                            // time line sample rendered up to
    int processChannels = 0;
    bool playsDouble = false;                               // renderers aligned with renderedTo
    bool positioned = false;                                // renderedTo and readPosition are set

    /** Forgets the renderers' timing statistics: after a burst of advances much faster than real
        time, so that they do not take it for an offline render and make the audio thread wait
        for their output from then on. */
    void clearTimingStatistics() noexcept
    {
        for (auto* each : { renderer.get(), wideRightRenderer.get() })
            if (each != nullptr)
                each->clearTimingStatistics();
    }
};

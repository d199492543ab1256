#pragma once

#include "render/ChannelLayout.h"
#include "render/CommandLine.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

namespace tarnqv::render
{

/** One file's render, as a host would run it. */
struct RenderJob
{
    const juce::AudioBuffer<float>* input = nullptr;
    double sampleRate = 48000.0;
    ChannelLayout layout = ChannelLayout::monoToStereo;
    int blockSize = 512;
    bool realtime = false;     // pace the blocks at real time, without the non-realtime flag
    bool keepLatency = false;  // keep the raw output instead of dropping the first latency samples
    bool ara = false;          // through the ARA path: the input is one source under one region
    double araOffsetSeconds = 0.0;
    const juce::MemoryBlock* stateToRestore = nullptr;
    std::vector<ParameterSetting> settings;
    std::function<void (double fractionDone)> progress;
};

struct RenderOutcome
{
    juce::String refusal;     // a refused setting, layout or ARA offset; nothing was rendered
    juce::String outOfMemory; // the render's buffers did not fit in memory; nothing was rendered
    juce::AudioBuffer<float> output;
    int latencySamples = 0;
    std::optional<std::int64_t> onsetsKept;  // empty without a main renderer
    std::int64_t dropouts = 0, droppedSamples = 0; // summed over the renderers, each counting its own
    std::optional<std::array<std::int64_t, 2>> wideOnsetsKept;  // the wide pair's (left, right), when it rendered
    juce::StringArray parameters;             // "id=value" after the settings
    juce::MemoryBlock stateAfterSettings;
    double renderSeconds = 0.0;
    std::int64_t renderedSamples = 0;           // the time line handed to the processor
    juce::Range<std::int64_t> araRegionSamples; // an ARA render's region on the time line
};

/**
    Drives the real processor exactly as a host does: createPluginFilter, the restored state and
    the settings, the bus layout, the non-realtime flag, prepareToPlay (all on the message thread),
    then every block through processBlock under the callback lock on the calling thread, then
    releaseResources and destruction on the message thread. The input is followed by one latency
    of silence, so that the compensated output has the input's length and lines up with it.

    An ARA render binds the processor (every role) to a host document before preparing it; the
    input is that document's one audio source, under one playback region from the offset on, and
    the blocks go to the processor with a playing play head and silent host input, from the time
    line's start to the region's end. That output needs no compensation.

    Thread: any thread but the message thread, which must be dispatching messages meanwhile.
*/
RenderOutcome renderThroughProcessor (const RenderJob& job);

} // namespace tarnqv::render

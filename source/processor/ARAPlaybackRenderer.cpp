#include "processor/ARAPlaybackRenderer.h"

#include "ara/DocumentController.h"

#include <algorithm>
#include <cmath>

BrimoLuskARAPlaybackRenderer::BrimoLuskARAPlaybackRenderer (tarnqv::ara::DocumentController* controller,
                                                            BrimoLuskARAParameterState& shared)
    : tarnqv::ara::PlaybackRenderer (controller),
      readAheadThread (readAheadThreadName),
      sharedParameters (shared)
{
    readAheadThread.startThread (juce::Thread::Priority::high);
}

BrimoLuskARAPlaybackRenderer::~BrimoLuskARAPlaybackRenderer()
{
    regionStates.clear();
    readAheadThread.stopThread (2000);
}

void BrimoLuskARAPlaybackRenderer::prepareToPlay (double rate, int maximumSamplesPerBlock, int channels,
                                                  juce::AudioProcessor::ProcessingPrecision,
                                                  AlwaysNonRealtime alwaysNonRealtime)
{
    sampleRate = rate;
    maxBlockSize = std::max (1, maximumSamplesPerBlock);
    numChannels = std::max (1, channels);
    useReadAhead = alwaysNonRealtime == AlwaysNonRealtime::no;
    regionStates.clear();
}

void BrimoLuskARAPlaybackRenderer::releaseResources()
{
    regionStates.clear();
}

const BrimoLuskARAPlaybackRenderer::RegionState*
BrimoLuskARAPlaybackRenderer::findRegionState (const tarnqv::ara::PlaybackRegion* region) const
{
    const auto found = regionStates.find (region);
    return found != regionStates.end() ? &found->second : nullptr;
}

bool BrimoLuskARAPlaybackRenderer::processBlock (juce::AudioBuffer<float>& buffer,
                                                 juce::AudioProcessor::Realtime realtime,
                                                 const juce::AudioPlayHead::PositionInfo& positionInfo) noexcept
{
    buffer.clear();

    if (! positionInfo.getIsPlaying())
        return true;

    const auto blockStart = (juce::int64) positionInfo.getTimeInSamples().orFallback (0);
    const auto blockEnd = std::max (blockStart, blockStart + buffer.getNumSamples());

    // Once any instance has synced the document's state, every renderer of the document follows it.
    const auto values = sharedParameters.syncVersion.load() != 0 ? sharedParameters.load() : parameterSnapshot;
    parameterSnapshot.wetOnly = values.wetOnly; // the normal-path renderers take their wet-only control from here

    const bool blocking = realtime == juce::AudioProcessor::Realtime::no;
    offlineRendering = blocking;

    for (auto* region : getPlaybackRegions())
    {
        if (region == nullptr)
            continue;

        const auto range = region->getSampleRange (sampleRate, tarnqv::ara::PlaybackRegion::IncludeHeadAndTail::no);
        const auto overlapStart = std::max (blockStart, range.getStart());
        const auto overlapEnd = std::min (range.getEnd(), blockEnd);
        auto* modification = region->getAudioModification();
        auto* source = modification != nullptr ? modification->getAudioSource() : nullptr;
        if (overlapStart >= overlapEnd || source == nullptr)
            continue;

        auto& state = regionStates[region];
        ensureState (state, region, source, overlapStart, values.engineMode, values.variationIndex,
                     values.intensity, values.timing, values.width, values.wide, values.bypass);

        const auto length = overlapEnd - overlapStart;
        for (juce::int64 done = 0; done < length;)
        {
            const auto chunk = (int) std::min<juce::int64> (advanceChunkSize(), length - done);
            advanceInput (state, chunk, values.intensity, values.timing, values.width, true, blocking, &buffer,
                          (int) (overlapStart - blockStart + done), values.wideLevel, values.wetOnly);
            done += chunk;
        }
    }

    return true;
}

void BrimoLuskARAPlaybackRenderer::ensureState (RegionState& state, const tarnqv::ara::PlaybackRegion* region,
                                                const tarnqv::ara::AudioSource* source, std::int64_t startSample,
                                                int engineMode, int variationIndex, double intensity,
                                                double timing, double width, bool wide, bool bypass)
{
    // An edit of the source invalidates its readers; the region then needs a new one.
    const bool readerInvalid = state.sourceReader != nullptr && ! state.sourceReader->isValid();

    if (state.renderer == nullptr || state.region != region || state.source != source
        || state.engineMode != engineMode || state.variationIndex != variationIndex || state.wide != wide
        || state.bypass != bypass || placementChanged (state, *region) || readerInvalid || startSample < state.renderedTo)
    {
        resetState (state, region, source, engineMode, variationIndex, intensity, timing, width, wide, bypass,
                    startSample);
        return;
    }

    auto gap = startSample - state.renderedTo;
    const auto threshold = std::max<std::int64_t> (4 * (std::int64_t) maxBlockSize, std::lround (0.1 * sampleRate));
    if (gap > threshold)
    {
        resetState (state, region, source, engineMode, variationIndex, intensity, timing, width, wide, bypass,
                    startSample);
        return;
    }

    if (gap <= 0)
        return;

    // Render the skipped samples and throw them away, so the renderers see a continuous time line.
    while (gap > 0)
    {
        const auto chunk = (int) std::min<std::int64_t> (gap, advanceChunkSize());
        advanceInput (state, chunk, intensity, timing, width, true, false, nullptr, 0, 0.5, false);
        gap -= chunk;
    }

    // That burst of advances came much faster than real time; the renderers must not take it for
    // an offline render and make the audio thread wait for their output from now on.
    state.renderer->clearTimingStatistics();
    if (state.wideRightRenderer != nullptr)
        state.wideRightRenderer->clearTimingStatistics();
}

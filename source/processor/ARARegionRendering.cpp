// Region rendering of BrimoLuskARAPlaybackRenderer: rebuilding a region's state and advancing it.

#include "processor/ARAPlaybackRenderer.h"

#include "processor/EngineValues.h"
#include "processor/EqualPowerPairMix.h"
#include "processor/InputLimit.h"
#include "processor/RendererControls.h"

#include <algorithm>
#include <cmath>

namespace
{
using namespace tarnqv::doubler::EngineValueRule;
using tarnqv::doubler::handOverControls;
using tarnqv::doubler::handOverWidePairControls;
using tarnqv::doubler::makeWidePairRenderer;

// Bounds of a sane source mapping. Beyond them an advance reads nothing and renders silence, so
// an absurd region or source cannot make the audio thread size buffers from garbage.
constexpr double kMaxReadStep = 256.0;                // source samples per output sample
constexpr double kMaxSourcePosition = 4503599627370496.0; // 2^52: integral doubles stay exact
constexpr std::int64_t kMaxReadCount = 1 << 22;       // source samples in one advance

// How long a non-realtime render waits for the read-ahead before a read gives silence: long enough
// for any working host, short of hanging on one that stopped delivering.
constexpr int kOfflineReadTimeoutMs = 2000;

// Source time per playback time of a region; 1 for a region whose durations give no usable ratio.
double mappingRatio (const tarnqv::ara::PlaybackRegion& region) noexcept
{
    const auto playback = region.getDurationInPlaybackTime();
    const auto modification = region.getDurationInAudioModificationTime();
    if (! (playback > 0.0) || ! (modification > 0.0))
        return 1.0;
    const auto ratio = modification / playback;
    return std::isfinite (ratio) ? ratio : 1.0;
}

tarnqv::ara::PlaybackRegionProperties placementOf (const tarnqv::ara::PlaybackRegion& region) noexcept
{
    return { region.getStartInAudioModificationTime(), region.getDurationInAudioModificationTime(),
             region.getStartInPlaybackTime(), region.getDurationInPlaybackTime() };
}
} // namespace

bool BrimoLuskARAPlaybackRenderer::placementChanged (const RegionState& state, const tarnqv::ara::PlaybackRegion& region) noexcept
{
    const auto now = placementOf (region);
    const auto& then = state.placement;
    return now.startInModificationTime != then.startInModificationTime
        || now.durationInModificationTime != then.durationInModificationTime
        || now.startInPlaybackTime != then.startInPlaybackTime
        || now.durationInPlaybackTime != then.durationInPlaybackTime;
}

void BrimoLuskARAPlaybackRenderer::resetState (RegionState& state, const tarnqv::ara::PlaybackRegion* region,
                                               const tarnqv::ara::AudioSource* source, int engineMode,
                                               int variationIndex, double intensity, double timing, double width,
                                               bool wide, bool bypass, std::int64_t startSample)
{
    const auto ratio = mappingRatio (*region);

    state.region = region;
    state.source = source;
    state.sourceChannels = std::max (1, source->getChannelCount());
    state.processChannels = std::max (2, numChannels);
    state.sourceSampleRate = source->getSampleRate();
    state.readStep = state.sourceSampleRate / sampleRate * ratio;
    state.readPosition = (((double) startSample / sampleRate - region->getStartInPlaybackTime()) * ratio
                          + region->getStartInAudioModificationTime())
                       * state.sourceSampleRate;

    openReader (state, source);
    buildRenderers (state, engineMode, variationIndex, intensity, timing, width, wide);

    state.engineMode = engineMode;
    state.variationIndex = variationIndex;
    state.wide = wide;
    state.bypass = bypass;
    state.placement = placementOf (*region);
    ++state.rebuilds;
    state.renderedTo = startSample;

    if (bypass)
    {
        // No pre-roll reads the source ahead: wait once for the read-ahead, so the first blocks
        // after a start or a seek do not read silence.
        if (state.bufferingReader != nullptr)
        {
            std::int64_t first = 0;
            readSourceRange (state, advanceChunkSize(), true, first);
        }
        return;
    }

    // Fill the renderer's pipeline with the source that follows startSample, so that its output
    // for startSample comes out when startSample is rendered.
    for (int left = std::max (0, state.renderer->getLatencySamples()); left > 0;)
    {
        const int chunk = std::min (advanceChunkSize(), left);
        advanceInput (state, chunk, intensity, timing, width, false, true, nullptr, 0, 0.5, false);
        left -= chunk;
    }
}

void BrimoLuskARAPlaybackRenderer::openReader (RegionState& state, const tarnqv::ara::AudioSource* source)
{
    // The read-ahead thread may be inside a slow host read of the old buffering reader: let that
    // thread delete it, so the audio thread does not wait for the read.
    if (state.bufferingReader != nullptr)
        readerDisposal.retire (std::move (state.reader));

    auto sourceReader = std::make_unique<tarnqv::ara::AudioSourceReader> (source);
    state.sourceReader = sourceReader.get();
    state.bufferingReader = nullptr;

    std::unique_ptr<juce::AudioFormatReader> reader;
    if (useReadAhead)
    {
        const int readAheadSamples = std::max (8 * maxBlockSize, (int) std::lround (2.0 * sampleRate));
        auto buffering = std::make_unique<juce::BufferingAudioReader> (sourceReader.release(), readAheadThread,
                                                                        readAheadSamples);
        state.bufferingReader = buffering.get();
        reader = std::move (buffering);

        // A new buffering reader starts buffering at the source's start, and once it holds what
        // it buffers it looks again only 100 ms later. A read that does not wait tells it at once
        // where this state reads, before it has buffered the wrong part.
        if (std::abs (state.readPosition) <= kMaxSourcePosition)
        {
            state.sourceBlock.setSize (state.sourceChannels, 1, false, false, true);
            state.bufferingReader->setReadTimeout (0);
            state.bufferingReader->read (&state.sourceBlock, 0, 1,
                                         std::max<std::int64_t> (0, (std::int64_t) state.readPosition), true, true);
        }
    }
    else
    {
        reader = std::move (sourceReader);
    }

    state.reader = std::move (reader);
}

void BrimoLuskARAPlaybackRenderer::buildRenderers (RegionState& state, int engineMode, int variationIndex,
                                                   double intensity, double timing, double width, bool wide)
{
    constexpr auto priority = juce::Thread::Priority::highest;

    state.wideRightRenderer.reset();
    state.wideBypass.reset();

    // Each new renderer is built before the one it replaces is deleted. Bypassed states get
    // renderers too, so that leaving bypass finds them in place.
    if (wide)
    {
        auto left = makeWidePairRenderer (sampleRate, engineMode, intensity, timing, maxBlockSize, leftWideSeed, priority);
        auto right = makeWidePairRenderer (sampleRate, engineMode, intensity, timing, maxBlockSize,
                                           rightWideSeed (variationIndex), priority);
        state.renderer = std::move (left);
        state.wideRightRenderer = std::move (right);
        state.wideBypass = std::make_unique<LatencyMatchedBypass>();
        state.wideBypass->prepare (state.processChannels, state.renderer->getLatencySamples());
        return;
    }

    auto renderer = std::make_unique<AsyncRenderer> (sampleRate, state.processChannels, state.sourceChannels,
                                                     engineMode, intensity, maxBlockSize, mainSeed (variationIndex),
                                                     priority);
    handOverControls (*renderer, intensity, timing, width, parameterSnapshot.wetOnly);
    state.renderer = std::move (renderer);
}

int BrimoLuskARAPlaybackRenderer::readSourceRange (RegionState& state, int numSamples, bool blocking,
                                                   std::int64_t& first)
{
    const double t = state.readPosition;
    const double u = t + (numSamples - 1) * state.readStep;
    if (! (state.readStep > 0.0 && state.readStep <= kMaxReadStep) || ! (std::abs (t) <= kMaxSourcePosition)
        || ! (std::abs (u) <= kMaxSourcePosition))
        return 0;

    first = std::max<std::int64_t> (0, (std::int64_t) std::floor (std::min (t, u)));
    const auto last = std::min<std::int64_t> ((std::int64_t) std::floor (std::max (t, u)) + 2,
                                              state.reader->lengthInSamples);
    const auto count = std::max<std::int64_t> (0, last - first);
    if (count == 0 || count > kMaxReadCount)
        return 0;

    state.sourceBlock.setSize (state.sourceChannels, (int) count, false, false, true);
    state.sourceBlock.clear();

    // Real-time use waits for the read-ahead at most 100 ms where it may wait (rebuilds,
    // prefetching) and not at all otherwise; a non-realtime render has the time to get every sample.
    if (state.bufferingReader != nullptr)
        state.bufferingReader->setReadTimeout (offlineRendering ? kOfflineReadTimeoutMs
                                                                : (blocking || prefetchRendering ? 100 : 0));

    // A sample the reader cannot deliver stays silent; the result is not needed.
    state.reader->read (&state.sourceBlock, 0, (int) count, first, true, true);
    tarnqv::doubler::limitInput (state.sourceBlock, state.sourceChannels, (int) count);
    return (int) count;
}

void BrimoLuskARAPlaybackRenderer::advanceInput (RegionState& state, int numSamples, double intensity,
                                                 double timing, double width, bool advancePosition, bool blocking,
                                                 juce::AudioBuffer<float>* output, int outputOffset,
                                                 double wideLevel, bool wetOnly)
{
    if (numSamples <= 0 || state.renderer == nullptr || state.reader == nullptr || state.source == nullptr)
        return;

    auto& work = state.workBuffer;
    work.setSize (state.processChannels, numSamples, false, false, true);
    work.clear();

    std::int64_t first = 0;
    if (const int count = readSourceRange (state, numSamples, blocking, first); count > 0)
    {
        // Linear interpolation: channel 0 from the first source channel, every further channel from
        // the second (the first again for a mono source).
        const auto sampleCount = state.reader->lengthInSamples;
        const float* firstChannel = state.sourceBlock.getReadPointer (0);
        const float* secondChannel = state.sourceBlock.getReadPointer (std::min (state.sourceChannels, 2) - 1);
        float* out0 = work.getWritePointer (0);
        float* out1 = work.getWritePointer (1);

        for (int i = 0; i < numSamples; ++i)
        {
            const double x = state.readPosition + i * state.readStep;
            const auto a = (std::int64_t) std::floor (x);
            if (a < 0 || a >= sampleCount || a - first >= count)
                continue;

            const auto frac = (float) (x - (double) a);
            const auto k = (int) (a - first);
            const auto k1 = std::min (k + 1, count - 1);
            out0[i] = firstChannel[k] + (firstChannel[k1] - firstChannel[k]) * frac;
            out1[i] = secondChannel[k] + (secondChannel[k1] - secondChannel[k]) * frac;
        }

        for (int c = 2; c < state.processChannels; ++c)
            work.copyFrom (c, 0, work, 1, 0, numSamples);
    }

    const bool widePath = state.wide && state.wideRightRenderer != nullptr && state.wideBypass != nullptr;

    if (! state.bypass)
    {
        const bool forceBlocking = blocking || prefetchRendering;

        if (widePath)
        {
            state.wideDryBuffer.makeCopyOf (work, true);
            state.wideLeftBuffer.makeCopyOf (work, true);
            state.wideRightBuffer.makeCopyOf (work, true);
            state.wideBypass->process (state.wideDryBuffer, state.sourceChannels, true);

            for (auto* renderer : { state.renderer.get(), state.wideRightRenderer.get() })
                handOverWidePairControls (*renderer, intensity, timing);
            state.renderer->processFromHost (state.wideLeftBuffer, forceBlocking);
            state.wideRightRenderer->processFromHost (state.wideRightBuffer, forceBlocking);
        }
        else
        {
            handOverControls (*state.renderer, intensity, timing, width, parameterSnapshot.wetOnly);
            state.renderer->processFromHost (work, forceBlocking);
        }
    }

    if (output != nullptr)
    {
        if (widePath && ! state.bypass)
            mixPair (state, numSamples, *output, outputOffset, width, wideLevel, wetOnly);
        else
            for (int c = 0; c < std::min (output->getNumChannels(), state.processChannels); ++c)
                output->addFrom (c, outputOffset, work, c, 0, numSamples);
    }

    state.readPosition += numSamples * state.readStep;
    if (advancePosition)
        state.renderedTo += numSamples;
}

void BrimoLuskARAPlaybackRenderer::mixPair (const RegionState& state, int numSamples, juce::AudioBuffer<float>& output,
                                            int outputOffset, double width, double wideLevel, bool wetOnly) const
{
    const tarnqv::doubler::EqualPowerPairMix mix (handOverUnit (width), handOverUnit (wideLevel));
    const int channels = state.processChannels;
    const float inverseChannels = 1.0f / (float) channels;

    const auto meanAt = [channels, inverseChannels] (const juce::AudioBuffer<float>& buffer, int i)
    {
        float sum = 0.0f;
        for (int c = 0; c < channels; ++c)
            sum += buffer.getSample (c, i);
        return sum * inverseChannels;
    };

    for (int i = 0; i < numSamples; ++i)
    {
        const float l = meanAt (state.wideLeftBuffer, i);
        const float r = meanAt (state.wideRightBuffer, i);
        const float dry = wetOnly ? 0.0f : meanAt (state.wideDryBuffer, i);

        if (output.getNumChannels() >= 2)
        {
            output.addSample (0, outputOffset + i, mix.left (l, r, dry));
            output.addSample (1, outputOffset + i, mix.right (l, r, dry));
        }
        else if (output.getNumChannels() == 1)
        {
            output.addSample (0, outputOffset + i, mix.mono (l, r, 1.0f, dry));
        }
    }
}

// Region rendering of BrimoLuskARAPlaybackRenderer: building a region's state, advancing it with
// its renderers, and advancing it without them (the fill).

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
using tarnqv::doubler::channelMean;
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
double mappingRatio (const tarnqv::ara::PlaybackRegionProperties& placement) noexcept
{
    const auto playback = placement.durationInPlaybackTime;
    const auto modification = placement.durationInModificationTime;
    if (! (playback > 0.0) || ! (modification > 0.0))
        return 1.0;
    const auto ratio = modification / playback;
    return std::isfinite (ratio) ? ratio : 1.0;
}
} // namespace

void BrimoLuskARAPlaybackRenderer::configureState (RegionState& state, const RegionSettings& settings,
                                                   std::int64_t startSample) const noexcept
{
    const auto ratio = mappingRatio (settings.placement);
    state.processChannels = std::max (2, numChannels);
    state.readStep = settings.sourceSampleRate / sampleRate * ratio;
    state.readPosition = (((double) startSample / sampleRate - settings.placement.startInPlaybackTime) * ratio
                          + settings.placement.startInModificationTime)
                       * settings.sourceSampleRate;
    state.renderedTo = startSample;
    state.positioned = true;
}

void BrimoLuskARAPlaybackRenderer::resetState (RegionState& state, const RegionSettings& settings, const Values& values,
                                               std::int64_t startSample)
{
    configureState (state, settings, startSample);

    // The reader stays while it is valid: its read-ahead survives seeks and setting changes. A
    // kept one is told at once where the state reads now.
    const bool readerInvalid = state.sourceReader == nullptr || ! state.sourceReader->isValid();
    if (state.reader == nullptr || readerInvalid || state.settings.source != settings.source)
        openReader (state, settings.source);
    else
        primeReader (state, 0);

    state.settings = settings;
    buildRenderers (state, settings, values);
    state.playsDouble = true;

    if (settings.bypass)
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

    preRoll (state, values);
}

void BrimoLuskARAPlaybackRenderer::preRoll (RegionState& state, const Values& values,
                                            const std::function<bool()>& abandon)
{
    // Fill the renderer's pipeline with the source that follows renderedTo, so that its output
    // for renderedTo comes out when renderedTo is rendered.
    for (int left = std::max (0, state.renderer->getLatencySamples()); left > 0;)
    {
        if (abandon && abandon())
            return;
        const int chunk = std::min (advanceChunkSize(), left);
        advanceInput (state, chunk, values, false, true);
        left -= chunk;
    }
}

void BrimoLuskARAPlaybackRenderer::openReader (RegionState& state, const tarnqv::ara::AudioSource* source)
{
    // A replaced buffering reader may be inside a slow host read of the read-ahead thread: its
    // deletion waits for that read, so it goes to the disposal thread.
    if (state.reader != nullptr)
    {
        auto shell = std::make_unique<RegionState>();
        shell->reader = std::move (state.reader);
        if (! retire (shell))
            shell.reset();
    }

    auto sourceReader = std::make_unique<tarnqv::ara::AudioSourceReader> (source);
    state.sourceReader = sourceReader.get();
    state.bufferingReader = nullptr;

    if (! useReadAhead)
    {
        state.reader = std::move (sourceReader);
        return;
    }

    const int readAheadSamples = std::max (8 * maxBlockSize, (int) std::lround (2.0 * sampleRate));
    auto buffering = std::make_unique<juce::BufferingAudioReader> (sourceReader.release(), readAheadThread,
                                                                    readAheadSamples);
    state.bufferingReader = buffering.get();
    state.reader = std::move (buffering);
    primeReader (state, 0);
}

void BrimoLuskARAPlaybackRenderer::primeReader (RegionState& state, int timeoutMs) noexcept
{
    // A buffering reader buffers where it was last read, and once it holds what it buffers it
    // looks again only 100 ms later. A read tells it at once where this state reads, before it
    // has buffered the wrong part (and with a timeout, waits for the read-ahead to get there).
    if (state.bufferingReader == nullptr || ! (std::abs (state.readPosition) <= kMaxSourcePosition))
        return;

    state.sourceBlock.setSize (state.settings.sourceChannels, 1, false, false, true);
    state.bufferingReader->setReadTimeout (timeoutMs);
    state.bufferingReader->read (&state.sourceBlock, 0, 1, std::max<std::int64_t> (0, (std::int64_t) state.readPosition),
                                 true, true);
}

void BrimoLuskARAPlaybackRenderer::buildRenderers (RegionState& state, const RegionSettings& settings,
                                                   const Values& values)
{
    constexpr auto priority = juce::Thread::Priority::highest;

    state.wideRightRenderer.reset();
    state.wideBypass.reset();

    // Each new renderer is built before the one it replaces is deleted. Bypassed states get
    // renderers too, so that leaving bypass finds them in place.
    if (settings.wide)
    {
        auto left = makeWidePairRenderer (sampleRate, settings.engineMode, values.intensity, values.timing,
                                          maxBlockSize, leftWideSeed, priority);
        auto right = makeWidePairRenderer (sampleRate, settings.engineMode, values.intensity, values.timing,
                                           maxBlockSize, rightWideSeed (settings.variationIndex), priority);
        state.renderer = std::move (left);
        state.wideRightRenderer = std::move (right);
        state.wideBypass = std::make_unique<LatencyMatchedBypass>();
        state.wideBypass->prepare (state.processChannels, state.renderer->getLatencySamples());
        return;
    }

    auto renderer = std::make_unique<AsyncRenderer> (sampleRate, state.processChannels, settings.sourceChannels,
                                                     settings.engineMode, values.intensity, maxBlockSize,
                                                     mainSeed (settings.variationIndex), priority);
    handOverControls (*renderer, values.intensity, values.timing, values.width, values.wetOnly);
    state.renderer = std::move (renderer);
}

void BrimoLuskARAPlaybackRenderer::sizeBuffers (RegionState& state) const
{
    // What the audio thread's advances of at most one chunk use, so they never allocate.
    const int chunk = advanceChunkSize();
    const auto sourceSpan = std::min<double> ((double) kMaxReadCount, std::ceil (chunk * std::min (state.readStep, kMaxReadStep)) + 4.0);
    const auto sourceSamples = std::max (state.sourceBlock.getNumSamples(), (int) sourceSpan);
    state.sourceBlock.setSize (state.settings.sourceChannels, sourceSamples, false, false, true);
    for (auto* buffer : { &state.workBuffer, &state.wideDryBuffer, &state.wideLeftBuffer, &state.wideRightBuffer })
        buffer->setSize (std::max (2, numChannels), std::max (chunk, buffer->getNumSamples()), false, false, true);
}

int BrimoLuskARAPlaybackRenderer::readSourceRange (RegionState& state, int numSamples, bool blocking,
                                                   std::int64_t& first) noexcept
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

    state.sourceBlock.setSize (state.settings.sourceChannels, (int) count, false, false, true);
    state.sourceBlock.clear();

    // Real-time use waits for the read-ahead at most primingWaitMs where it may wait (rebuilds,
    // prefetching) and not at all otherwise; a non-realtime render has the time to get every sample.
    if (state.bufferingReader != nullptr)
        state.bufferingReader->setReadTimeout (offlineRendering ? kOfflineReadTimeoutMs
                                                                : (blocking || prefetchRendering ? primingWaitMs : 0));

    // A sample the reader cannot deliver stays silent; the result is not needed.
    state.reader->read (&state.sourceBlock, 0, (int) count, first, true, true);
    tarnqv::doubler::limitInput (state.sourceBlock, state.settings.sourceChannels, (int) count);
    return (int) count;
}

void BrimoLuskARAPlaybackRenderer::resampleInput (RegionState& state, int numSamples, bool blocking) noexcept
{
    auto& work = state.workBuffer;
    work.setSize (state.processChannels, numSamples, false, false, true);
    work.clear();

    std::int64_t first = 0;
    const int count = readSourceRange (state, numSamples, blocking, first);
    if (count <= 0)
        return;

    // Linear interpolation: channel 0 from the first source channel, every further channel from
    // the second (the first again for a mono source).
    const auto sampleCount = state.reader->lengthInSamples;
    const float* firstChannel = state.sourceBlock.getReadPointer (0);
    const float* secondChannel = state.sourceBlock.getReadPointer (std::min (state.settings.sourceChannels, 2) - 1);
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

void BrimoLuskARAPlaybackRenderer::advanceInput (RegionState& state, int numSamples, const Values& values,
                                                 bool advancePosition, bool blocking, juce::AudioBuffer<float>* output,
                                                 int outputOffset)
{
    if (numSamples <= 0 || state.renderer == nullptr || state.reader == nullptr || state.settings.source == nullptr)
        return;

    resampleInput (state, numSamples, blocking);
    auto& work = state.workBuffer;

    const bool widePath = state.settings.wide && state.wideRightRenderer != nullptr && state.wideBypass != nullptr;

    if (! state.settings.bypass)
    {
        // Blocking rendering waits for the renderers' output; so does a real-time catch-up, for at
        // most what is left of its time limit. (The builder's advances are blocking: it never
        // reads the audio thread's deadline.)
        const bool forceBlocking = blocking || prefetchRendering;
        const auto handOff = [&] (AsyncRenderer& renderer, juce::AudioBuffer<float>& buffer)
        {
            if (forceBlocking || catchUpDeadlineMs <= 0.0)
            {
                renderer.processFromHost (buffer, forceBlocking);
                return;
            }
            const auto now = juce::Time::getMillisecondCounterHiRes();
            renderer.catchUpFromHost (buffer, now, std::max (0.0, catchUpDeadlineMs - now));
        };

        if (widePath)
        {
            state.wideDryBuffer.makeCopyOf (work, true);
            state.wideLeftBuffer.makeCopyOf (work, true);
            state.wideRightBuffer.makeCopyOf (work, true);
            state.wideBypass->process (state.wideDryBuffer, state.settings.sourceChannels, true);

            for (auto* renderer : { state.renderer.get(), state.wideRightRenderer.get() })
                handOverWidePairControls (*renderer, values.intensity, values.timing);
            handOff (*state.renderer, state.wideLeftBuffer);
            handOff (*state.wideRightRenderer, state.wideRightBuffer);
        }
        else
        {
            handOverControls (*state.renderer, values.intensity, values.timing, values.width, values.wetOnly);
            handOff (*state.renderer, work);
        }
    }

    if (output != nullptr)
    {
        if (widePath && ! state.settings.bypass)
            mixPair (state, numSamples, *output, outputOffset, values.width, values.wideLevel, values.wetOnly);
        else
            for (int c = 0; c < std::min (output->getNumChannels(), state.processChannels); ++c)
                output->addFrom (c, outputOffset, work, c, 0, numSamples);
    }

    state.readPosition += numSamples * state.readStep;
    if (advancePosition)
        state.renderedTo += numSamples;
}

void BrimoLuskARAPlaybackRenderer::discardGap (RegionState& state, std::int64_t gap, const Values& values)
{
    if (gap <= 0)
        return; // the block continues the last one: nothing to render, nothing to forget

    // Render the skipped samples and throw them away, so the renderers see a continuous time line.
    while (gap > 0)
    {
        const auto chunk = (int) std::min<std::int64_t> (gap, advanceChunkSize());
        advanceInput (state, chunk, values, true, false);
        gap -= chunk;
    }
    state.clearTimingStatistics();
}

void BrimoLuskARAPlaybackRenderer::advanceFill (RegionState& state, int numSamples, bool wide, bool wetOnly,
                                                juce::AudioBuffer<float>& output, int outputOffset) noexcept
{
    // The region without its double: its source on every channel, on the wide path the pair's dry
    // (the mean of the channels), and nothing at all for a wet-only double track.
    if (numSamples <= 0 || state.reader == nullptr)
        return;

    resampleInput (state, numSamples, false);
    const auto& work = state.workBuffer;

    if (! wetOnly)
    {
        if (wide)
        {
            const auto* input = work.getArrayOfReadPointers();
            for (int i = 0; i < numSamples; ++i)
            {
                const float mean = channelMean (input, state.processChannels, i);
                for (int c = 0; c < std::min (output.getNumChannels(), 2); ++c)
                    output.addSample (c, outputOffset + i, mean);
            }
        }
        else
        {
            for (int c = 0; c < std::min (output.getNumChannels(), state.processChannels); ++c)
                output.addFrom (c, outputOffset, work, c, 0, numSamples);
        }
    }

    state.readPosition += numSamples * state.readStep;
    state.renderedTo += numSamples;
}

void BrimoLuskARAPlaybackRenderer::mixPair (const RegionState& state, int numSamples, juce::AudioBuffer<float>& output,
                                            int outputOffset, double width, double wideLevel, bool wetOnly) const
{
    const tarnqv::doubler::EqualPowerPairMix mix (handOverUnit (width), handOverUnit (wideLevel));
    const int channels = state.processChannels;
    const auto* left = state.wideLeftBuffer.getArrayOfReadPointers();
    const auto* right = state.wideRightBuffer.getArrayOfReadPointers();
    const auto* dryInput = state.wideDryBuffer.getArrayOfReadPointers();

    for (int i = 0; i < numSamples; ++i)
    {
        const float l = channelMean (left, channels, i);
        const float r = channelMean (right, channels, i);
        const float dry = wetOnly ? 0.0f : channelMean (dryInput, channels, i);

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

// Real-time region playback of BrimoLuskARAPlaybackRenderer: nothing is built, joined or freed on
// the audio thread. Builds are asked of the region builder and handed over when they reach the
// play position; until then the old renderers play, or the region plays without its double.

#include "processor/ARAPlaybackRenderer.h"

#include <algorithm>
#include <utility>

void BrimoLuskARAPlaybackRenderer::takeBuildResults() noexcept
{
    BrimoLuskARABuildResult result;
    while (builder.takeResult (result))
    {
        // Results are matched by entry, and only the entry's latest request counts.
        RegionEntry* entry = nullptr;
        for (auto& item : regionStates)
            if (item.second.id == result.entryId)
                entry = &item.second;

        if (entry == nullptr || result.generation != builder.getGeneration() || result.ticket != entry->ticket)
        {
            (void) retire (result.state);
            continue;
        }

        if (result.readerOnly)
        {
            if (entry->state == nullptr)
            {
                entry->state = std::move (result.state); // plays the fill until its renderers come
                continue;
            }

            // A new reader for an edited source: the live state reads from it from now on.
            auto& live = *entry->state;
            std::swap (live.reader, result.state->reader);
            std::swap (live.bufferingReader, result.state->bufferingReader);
            std::swap (live.sourceReader, result.state->sourceReader);
            live.settings.sourceChannels = result.state->settings.sourceChannels;
            live.settings.sourceSampleRate = result.state->settings.sourceSampleRate;
            (void) retire (result.state);
            continue;
        }

        (void) retire (entry->incoming);
        entry->incoming = std::move (result.state);
    }
}

namespace
{
BrimoLuskARABuildJob makeJob (std::uint64_t entryId, std::uint64_t ticket, const BrimoLuskARARegionSettings& settings,
                              const BrimoLuskARAParameterValues& values, std::int64_t startSample) noexcept
{
    BrimoLuskARABuildJob job;
    job.entryId = entryId;
    job.ticket = ticket;
    job.settings = settings;
    job.values = values;
    job.startSample = startSample;
    return job;
}
} // namespace

void BrimoLuskARAPlaybackRenderer::requestBuild (RegionEntry& entry, const RegionSettings& settings,
                                                 std::int64_t startSample, const Values& values, bool newReader) noexcept
{
    auto job = makeJob (entry.id, entry.ticket + 1, settings, values, startSample);
    job.newReader = newReader;
    if (! builder.post (job))
        return; // the queue is full: asked again in a later block

    entry.ticket = job.ticket;
    entry.buildPending = true;
    entry.wanted = settings;
    ++entry.rebuilds;
    (void) retire (entry.incoming);

    // Tell a kept reader at once where the state reads now.
    if (entry.state != nullptr && entry.state->positioned)
        primeReader (*entry.state, 0);
}

void BrimoLuskARAPlaybackRenderer::cancelBuilds (RegionEntry& entry) noexcept
{
    if (! entry.buildPending)
        return;

    Job job;
    job.entryId = entry.id;
    job.ticket = entry.ticket + 1;
    job.cancelOnly = true;
    if (builder.post (job))
        entry.ticket = job.ticket;
    else
        ++entry.ticket; // the builder finishes, and its result is dropped as stale
    entry.buildPending = false;
}

void BrimoLuskARAPlaybackRenderer::preBuildUpcomingRegions (std::int64_t blockEnd, const Values& values) noexcept
{
    // Regions that start within the look-ahead get renderers pre-rolled for their first sample,
    // so continuous playback reaches each clip with its double ready.
    const auto lookAhead = lookAheadSamples();
    for (auto* region : getPlaybackRegions())
    {
        if (region == nullptr)
            continue;
        const auto start = region->getSampleRange (sampleRate).getStart();
        if (start < blockEnd || start - blockEnd > lookAhead)
            continue;

        auto* modification = region->getAudioModification();
        auto* source = modification != nullptr ? modification->getAudioSource() : nullptr;
        const auto found = regionStates.find (region);
        if (source == nullptr || found == regionStates.end())
            continue;

        auto& entry = found->second;
        const auto settings = settingsFor (*region, *source, values);
        if (entry.buildPending && entry.wanted == settings)
            continue;
        if (entry.incoming != nullptr && entry.incoming->settings == settings && entry.incoming->renderedTo == start)
            continue;

        const bool readerUsable = entry.state != nullptr && entry.state->sourceReader != nullptr
                               && entry.state->sourceReader->isValid();
        requestBuild (entry, settings, start, values, ! readerUsable);
    }
}

void BrimoLuskARAPlaybackRenderer::positionFill (RegionState& state, const RegionSettings& current,
                                                 std::int64_t startSample) noexcept
{
    // The fill reads the source where the time line is, with the mapping of the region now.
    configureState (state, current, startSample);
    state.playsDouble = false;
    primeReader (state, 0);
}

void BrimoLuskARAPlaybackRenderer::renderRealtime (RegionEntry& entry, const tarnqv::ara::PlaybackRegion& region,
                                                   const tarnqv::ara::AudioSource& source, std::int64_t overlapStart,
                                                   std::int64_t overlapEnd, std::int64_t blockStart, const Values& values,
                                                   juce::AudioBuffer<float>& block) noexcept
{
    const auto settings = settingsFor (region, source, values);
    const auto regionStart = region.getSampleRange (sampleRate).getStart();
    auto* state = entry.state.get();

    // Where the region's play position was, and whether the time line jumped since.
    std::int64_t position = entry.playedTo;
    if (state != nullptr && state->positioned)
        position = state->renderedTo;
    const auto gap = overlapStart - position;
    const bool jumped = position >= 0 && (gap < 0 || gap > catchUpThreshold());

    if (jumped)
    {
        // A seek: renderers built for elsewhere are of no use here.
        (void) retire (entry.incoming);
        cancelBuilds (entry);
    }

    if (state != nullptr)
    {
        if (! state->positioned || jumped || (! state->playsDouble && gap != 0))
            positionFill (*state, settings, overlapStart);
        else if (state->playsDouble && gap > 0)
        {
            catchUp (*state, gap, values);
        }
    }

    // Ask for renderers where the ones playing (or about to) do not fit.
    const bool readerUsable = state != nullptr && state->sourceReader != nullptr && state->sourceReader->isValid();
    const bool playingFits = state != nullptr && state->playsDouble && state->settings == settings && readerUsable;
    const bool incomingFits = entry.incoming != nullptr && entry.incoming->settings == settings;
    const bool pendingFits = entry.buildPending && entry.wanted == settings && ! jumped;
    if (! playingFits && ! incomingFits && ! pendingFits)
        requestBuild (entry, settings, overlapStart, values, ! readerUsable);

    if (state == nullptr)
        return; // nothing to read the region from yet

    // Hand over to built renderers when they reach the play position within this block.
    if (auto* incoming = entry.incoming.get(); incoming != nullptr && incoming->settings == settings)
    {
        const auto at = incoming->renderedTo;
        if (at < overlapStart)
        {
            // The play position overtook the build: it goes back to be caught up further.
            auto job = makeJob (entry.id, entry.ticket, settings, values, at);
            job.partial = std::move (entry.incoming);
            if (builder.post (job))
                entry.buildPending = true;
            else
                entry.incoming = std::move (job.partial);
        }
        else if (at < overlapEnd)
        {
            playSpan (*state, (int) (at - overlapStart), values, block, (int) (overlapStart - blockStart));
            handOver (entry, at, at > regionStart, overlapEnd, blockStart, values, block);
            return;
        }
    }

    playSpan (*state, (int) (overlapEnd - overlapStart), values, block, (int) (overlapStart - blockStart));
}

void BrimoLuskARAPlaybackRenderer::playSpan (RegionState& state, int numSamples, const Values& values,
                                             juce::AudioBuffer<float>& output, int outputOffset) noexcept
{
    for (int done = 0; done < numSamples;)
    {
        const int chunk = std::min (advanceChunkSize(), numSamples - done);
        if (state.playsDouble)
        {
            advanceInput (state, chunk, values, true, false, &output, outputOffset + done);
        }
        else
        {
            // A bypassed region passes its source through in any case.
            advanceFill (state, chunk, values.wide && ! values.bypass, values.wetOnly && ! values.bypass, output,
                         outputOffset + done);
        }
        done += chunk;
    }
}

void BrimoLuskARAPlaybackRenderer::handOver (RegionEntry& entry, std::int64_t at, bool crossFade, std::int64_t overlapEnd,
                                             std::int64_t blockStart, const Values& values,
                                             juce::AudioBuffer<float>& block) noexcept
{
    auto& outgoing = *entry.state;
    auto& incoming = *entry.incoming;
    const int offset = (int) (at - blockStart);
    const int fade = crossFade ? (int) std::min<std::int64_t> (crossFadeSamples, overlapEnd - at) : 0;
    const int channels = std::min (block.getNumChannels(), fadeOut.getNumChannels());

    // The outgoing side renders the fade's samples too, so it fades out instead of stopping.
    juce::AudioBuffer<float> outView (fadeOut.getArrayOfWritePointers(), channels, fade);
    juce::AudioBuffer<float> inView (fadeIn.getArrayOfWritePointers(), channels, fade);
    if (fade > 0)
    {
        outView.clear();
        playSpan (outgoing, fade, values, outView, 0);
    }

    // The built renderers take the region's reader over.
    incoming.reader = std::move (outgoing.reader);
    incoming.bufferingReader = std::exchange (outgoing.bufferingReader, nullptr);
    incoming.sourceReader = std::exchange (outgoing.sourceReader, nullptr);
    incoming.playsDouble = true;
    incoming.positioned = true;
    std::swap (entry.state, entry.incoming);
    entry.buildPending = false;
    (void) retire (entry.incoming);

    auto& playing = *entry.state;
    if (fade > 0)
    {
        inView.clear();
        playSpan (playing, fade, values, inView, 0);
        for (int c = 0; c < channels; ++c)
        {
            const float* out = outView.getReadPointer (c);
            const float* in = inView.getReadPointer (c);
            float* dest = block.getWritePointer (c, offset);
            for (int j = 0; j < fade; ++j)
            {
                const float gain = (float) (j + 1) / (float) (fade + 1);
                dest[j] += out[j] * (1.0f - gain) + in[j] * gain;
            }
        }
    }

    playSpan (playing, (int) (overlapEnd - at) - fade, values, block, offset + fade);
}

void BrimoLuskARAPlaybackRenderer::catchUp (RegionState& state, std::int64_t gap, const Values& values) noexcept
{
    // The output stream holds only about the prefill, so each advance of the gap waits for its
    // renderers to render what it takes (about 1 ms per 4410 samples), within one time limit for
    // the whole gap.
    catchUpDeadlineMs = juce::Time::getMillisecondCounterHiRes() + catchUpWaitLimitMs;
    discardGap (state, gap, values);
    catchUpDeadlineMs = 0.0;
}

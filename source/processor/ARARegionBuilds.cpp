// Builds of BrimoLuskARAPlaybackRenderer on the region builder's thread: renderers built and
// pre-rolled for the position where they will take over, caught up with the play position, and
// the region's buffering reader when it needs a new one.

#include "processor/ARAPlaybackRenderer.h"

#include <algorithm>

namespace
{
/**
    Reads an audio source for a build in blocks of 1.5 s, one host read each, so a pre-roll and its
    catch-up cost a few host reads however slow each one is.

    Thread: the region builder.
*/
class BlockCachingReader final : public juce::AudioFormatReader
{
public:
    explicit BlockCachingReader (std::unique_ptr<tarnqv::ara::AudioSourceReader> sourceToUse)
        : juce::AudioFormatReader (nullptr, "ARA build reader"), source (std::move (sourceToUse))
    {
        sampleRate = source->sampleRate;
        lengthInSamples = source->lengthInSamples;
        numChannels = source->numChannels;
        bitsPerSample = 32;
        usesFloatingPointData = true;
    }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        auto* const* dest = reinterpret_cast<float* const*> (destChannels);
        while (numSamples > 0)
        {
            if (! cachedRange.contains (startSampleInFile))
                load (startSampleInFile);

            const bool inside = cachedRange.contains (startSampleInFile);
            const int count = inside ? (int) std::min<juce::int64> (numSamples, cachedRange.getEnd() - startSampleInFile)
                                     : numSamples;
            const int offset = inside ? (int) (startSampleInFile - cachedRange.getStart()) : 0;
            for (int c = 0; c < numDestChannels; ++c)
            {
                if (dest[c] == nullptr)
                    continue;
                if (inside && c < (int) numChannels)
                    std::copy_n (cache.getReadPointer (c, offset), count, dest[c] + startOffsetInDestBuffer);
                else
                    std::fill_n (dest[c] + startOffsetInDestBuffer, count, 0.0f);
            }

            startOffsetInDestBuffer += count;
            startSampleInFile += count;
            numSamples -= count;
        }
        return true;
    }

private:
    void load (juce::int64 start)
    {
        cachedRange = {};
        if (start < 0 || start >= lengthInSamples || numChannels == 0)
            return;

        const auto length = (int) std::min<juce::int64> (blockSamples, lengthInSamples - start);
        cache.setSize ((int) numChannels, length, false, false, true);
        cache.clear();
        source->read (&cache, 0, length, start, true, true);
        cachedRange = { start, start + length };
    }

    static constexpr int blockSamples = 65536;

    std::unique_ptr<tarnqv::ara::AudioSourceReader> source;
    juce::AudioBuffer<float> cache;
    juce::Range<juce::int64> cachedRange;
};
} // namespace

void BrimoLuskARAPlaybackRenderer::build (Job& job)
{
    const auto abandon = [this, &job] { return builder.isAbandoned (job); };

    // Readers are made on the source only while its region is assigned; it may go at any time after.
    std::unique_ptr<juce::AudioFormatReader> buildReader;
    std::unique_ptr<RegionState> readerState;
    const bool live = builder.withLiveEntry (job.entryId, [&]
    {
        buildReader = std::make_unique<BlockCachingReader> (std::make_unique<tarnqv::ara::AudioSourceReader> (job.settings.source));
        if (job.newReader && job.partial == nullptr)
        {
            readerState = std::make_unique<RegionState>();
            readerState->settings = job.settings;
            configureState (*readerState, job.settings, job.startSample);
            openReader (*readerState, job.settings.source);
        }
    });
    if (! live || abandon())
        return;

    if (readerState != nullptr)
    {
        // The region plays its source from this reader until its renderers come: wait here, not on
        // the audio thread, for the read-ahead to get where it reads first.
        primeReader (*readerState, primingWaitMs);
        readerState->positioned = false;
        sizeBuffers (*readerState);
        builder.publish (job, true, std::move (readerState));
    }

    auto state = std::move (job.partial);
    if (state == nullptr)
    {
        state = std::make_unique<RegionState>();
        state->settings = job.settings;
        configureState (*state, job.settings, job.startSample);
        buildRenderers (*state, job.settings, job.values);
        state->reader = std::move (buildReader);
        if (! job.settings.bypass)
            preRoll (*state, job.values, abandon);
    }
    else
    {
        state->reader = std::move (buildReader);
    }

    // Catch up with the play position, so the hand-over comes within the next block or two and the
    // audio thread never renders what the build took.
    const std::int64_t margin = maxBlockSize;
    while (! abandon())
    {
        const auto target = builder.getPlayPosition() + margin;
        if (state->renderedTo >= target)
            break;
        const auto chunk = (int) std::min<std::int64_t> (advanceChunkSize(), target - state->renderedTo);
        advanceInput (*state, chunk, job.values, true, true);
    }
    if (abandon())
        return;

    state->reader.reset(); // the region's own reader comes with the state it replaces
    state->bufferingReader = nullptr;
    state->sourceReader = nullptr;
    sizeBuffers (*state);
    state->clearTimingStatistics();
    state->playsDouble = true;
    state->positioned = true;
    builder.publish (job, false, std::move (state));
}

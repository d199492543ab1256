/*
 * Implements the sample ring on top of juce::AbstractFifo, which keeps the read and write
 * positions while channelData holds the audio. One index serves all channels, so they advance
 * together and cannot drift apart. Requests larger than the space or the content are shortened,
 * and the returned count tells the caller how much was really moved.
 */
#include "engine/AsyncRenderer.h"

#include <algorithm>

namespace tarnqv::doubler
{

// Each transfer takes the two-part region of the shared index (the second part after the wrap),
// copies every channel and then commits the total, so the other end sees whole samples only.

AsyncRenderer::AudioFifo::AudioFifo (int channels, int ringCapacity)
    : numChannels (std::max (1, channels)),
      capacity (ringCapacity),
      fifo (ringCapacity),
      channelData ((size_t) numChannels, std::vector<float> ((size_t) ringCapacity, 0.0f))
{
}

int AsyncRenderer::AudioFifo::write (const juce::AudioBuffer<float>& source, int startSample,
                                     int numSamples, int numSourceChannels) noexcept
{
    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    // Limits the request to the free space and splits it at the end of the ring. With a capacity
    // of 8, the write position at 6 and enough room, 4 samples become 2 at index 6 and 2 at index
    // 0.
    fifo.prepareToWrite (numSamples, start1, size1, start2, size2);
    const int total = size1 + size2;
    if (total <= 0)
        return 0;

    const int sourceChannels = source.getNumChannels();
    // A limit of 1 on a stereo source makes each FIFO channel take the left one; 0, a negative
    // limit or one beyond the source's channels leaves the source's own count in force.
    const int usedChannels = numSourceChannels > 0 && numSourceChannels < sourceChannels
                                 ? numSourceChannels
                                 : sourceChannels;

    for (int ch = 0; ch < numChannels; ++ch)
    {
        float* ring = channelData[(size_t) ch].data();

        if (usedChannels <= 0)
        {
            // The zeros have to be written, because the slots still hold audio from an earlier lap
            // of the ring.
            juce::FloatVectorOperations::clear (ring + start1, size1);
            juce::FloatVectorOperations::clear (ring + start2, size2);
            continue;
        }

        const float* in = source.getReadPointer (std::min (ch, usedChannels - 1), startSample);
        juce::FloatVectorOperations::copy (ring + start1, in, size1);
        juce::FloatVectorOperations::copy (ring + start2, in + size1, size2);
    }

    // Commits after the copying; done earlier, the reader could take slots that are not filled
    // yet.
    fifo.finishedWrite (total);
    return total;
}

int AsyncRenderer::AudioFifo::read (juce::AudioBuffer<float>& destination, int startSample,
                                    int numSamples) noexcept
{
    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    fifo.prepareToRead (numSamples, start1, size1, start2, size2);
    const int total = size1 + size2;
    if (total <= 0)
        return 0;

    for (int ch = 0; ch < destination.getNumChannels(); ++ch)
    {
        // With a mono FIFO and a stereo destination both outputs read ring 0.
        const float* ring = channelData[(size_t) std::min (ch, numChannels - 1)].data();
        float* out = destination.getWritePointer (ch, startSample);
        juce::FloatVectorOperations::copy (out, ring + start1, size1);
        juce::FloatVectorOperations::copy (out + size1, ring + start2, size2);
    }

    // Frees the slots for the writer, so it has to follow the copying. It also runs when the
    // destination has no channels and the loop copied nothing.
    fifo.finishedRead (total);
    return total;
}

int AsyncRenderer::AudioFifo::writeSilence (int numSamples) noexcept
{
    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    fifo.prepareToWrite (numSamples, start1, size1, start2, size2);
    const int total = size1 + size2;
    if (total <= 0)
        return 0;

    for (auto& ring : channelData)
    {
        juce::FloatVectorOperations::clear (ring.data() + start1, size1);
        juce::FloatVectorOperations::clear (ring.data() + start2, size2);
    }

    fifo.finishedWrite (total);
    return total;
}

int AsyncRenderer::AudioFifo::discard (int numSamples) noexcept
{
    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    fifo.prepareToRead (numSamples, start1, size1, start2, size2);
    const int total = size1 + size2;
    if (total > 0)
        fifo.finishedRead (total);
    return total;
}

void AsyncRenderer::AudioFifo::reset() noexcept
{
    // Moves the positions back and leaves the old samples in the rings, where they stay out of
    // reach until they are overwritten.
    fifo.reset();
}

} // namespace tarnqv::doubler

#include "engine/AsyncRenderer.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using AudioFifo = tarnqv::doubler::AsyncRenderer::AudioFifo;

// Sample i of channel ch is 100 * (ch + 1) + i: every value names its source.
juce::AudioBuffer<float> labelled (int channels, int samples)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (ch, i, (float) (100 * (ch + 1) + i));
    return buffer;
}

TEST (AudioFifo, WriteSpreadsTheSourceChannelsOverTheFifo)
{
    struct Case
    {
        int fifoChannels, sourceChannels, numSourceChannels;
        std::vector<int> expectedSource; // per FIFO channel; -1 = silence
    };
    const Case cases[] {
        { 2, 2, 1, { 0, 0 } },      // one source channel onto both
        { 2, 2, 0, { 0, 1 } },      // 0: all source channels
        { 2, 2, 5, { 0, 1 } },      // more than the source has: all
        { 3, 2, 0, { 0, 1, 1 } },   // further FIFO channels repeat the last source channel
        { 2, 3, 2, { 0, 1 } },
        { 1, 3, 0, { 0 } },
        { 2, 0, 0, { -1, -1 } },    // a source without channels writes silence
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.fifoChannels << " FIFO channels, " << c.sourceChannels
                                         << " source channels, numSourceChannels " << c.numSourceChannels);
        AudioFifo fifo (c.fifoChannels, 64);
        const auto source = labelled (c.sourceChannels, 10);
        ASSERT_EQ (fifo.write (source, 2, 5, c.numSourceChannels), 5);

        juce::AudioBuffer<float> out (c.fifoChannels, 5);
        ASSERT_EQ (fifo.read (out, 0, 5), 5);
        for (int ch = 0; ch < c.fifoChannels; ++ch)
            for (int i = 0; i < 5; ++i)
            {
                const int src = c.expectedSource[(size_t) ch];
                EXPECT_EQ (out.getSample (ch, i), src < 0 ? 0.0f : (float) (100 * (src + 1) + 2 + i))
                    << "channel " << ch << " sample " << i;
            }
    }
}

TEST (AudioFifo, ReadRepeatsTheLastChannelAndLeavesTheRestAlone)
{
    AudioFifo fifo (2, 64);
    fifo.write (labelled (2, 4), 0, 4, 0);

    juce::AudioBuffer<float> out (3, 10);
    out.clear();
    ASSERT_TRUE (out.hasBeenCleared());
    for (int ch = 0; ch < 3; ++ch)
        for (int i = 0; i < 10; ++i)
            out.setSample (ch, i, -1.0f);

    // Asks for 6 from position 3; only 4 are there.
    EXPECT_EQ (fifo.read (out, 3, 6), 4);
    for (int ch = 0; ch < 3; ++ch)
        for (int i = 0; i < 10; ++i)
        {
            const bool read = i >= 3 && i < 7;
            const float expected = read ? (float) (100 * (std::min (ch, 1) + 1) + i - 3) : -1.0f;
            EXPECT_EQ (out.getSample (ch, i), expected) << "channel " << ch << " sample " << i;
        }

    // A destination flagged clear is written through its write pointers and is no longer clear.
    juce::AudioBuffer<float> cleared (1, 4);
    cleared.clear();
    fifo.writeSilence (4);
    fifo.read (cleared, 0, 4);
    EXPECT_FALSE (cleared.hasBeenCleared());
}

TEST (AudioFifo, HoldsOneLessThanItsCapacity)
{
    AudioFifo fifo (1, tarnqv::doubler::AsyncRenderer::fifoCapacity);
    const auto block = labelled (1, 4096);
    int written = 0;
    for (int i = 0; i < 70; ++i)
        written += fifo.write (block, 0, 4096, 0);
    EXPECT_EQ (written, 262143);
    EXPECT_EQ (fifo.getNumReady(), 262143);
    EXPECT_EQ (fifo.getFreeSpace(), 0);
    EXPECT_EQ (fifo.writeSilence (10), 0);
}

TEST (AudioFifo, WrapsAroundAndMovesWithoutCopying)
{
    // Capacity 8 holds 7; every transfer below crosses the end of the rings at some point.
    AudioFifo fifo (2, 8);
    const auto source = labelled (2, 32);
    std::vector<float> expected[2], got[2];
    int cursor = 0;

    for (int round = 0; round < 12; ++round)
    {
        const int n = 1 + (round * 5) % 7;
        ASSERT_EQ (fifo.write (source, cursor, n, 0), n);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                expected[ch].push_back (source.getSample (ch, cursor + i));
        cursor = (cursor + n) % 20;

        // Every third round drops the block again instead of reading it.
        if (round % 3 == 2)
        {
            EXPECT_EQ (fifo.discard (n + 3), n);
            for (auto& e : expected)
                e.resize (e.size() - (size_t) n);
            continue;
        }

        juce::AudioBuffer<float> out (2, n);
        ASSERT_EQ (fifo.read (out, 0, n), n);
        for (int ch = 0; ch < 2; ++ch)
            got[ch].insert (got[ch].end(), out.getReadPointer (ch), out.getReadPointer (ch) + n);
    }

    EXPECT_EQ (got[0], expected[0]);
    EXPECT_EQ (got[1], expected[1]);

    fifo.writeSilence (5);
    fifo.reset();
    EXPECT_EQ (fifo.getNumReady(), 0);
    EXPECT_EQ (fifo.getFreeSpace(), 7);
}

TEST (AudioFifo, ChannelCountIsAtLeastOne)
{
    AudioFifo fifo (0, 16);
    EXPECT_EQ (fifo.getNumChannels(), 1);

    // A destination without channels only takes the samples out.
    fifo.write (labelled (1, 5), 0, 5, 0);
    juce::AudioBuffer<float> none (0, 5);
    EXPECT_EQ (fifo.read (none, 0, 5), 5);
    EXPECT_EQ (fifo.getNumReady(), 0);
}
} // namespace

/*
 * Checks a delay line that plays its input back a set number of samples late, in place, while the
 * signal history carries over from block to block. Short cases live in a table of prepare, reset
 * and process steps run by a single loop. Longer runs compute the expected sample from the input's
 * own formula, so output is compared exactly. Separate tests cover tap moves, clamping, use before
 * prepare, the buffer's clear flag and heap use. The last test compares the line with a real
 * renderer's output and allows a small tolerance.
 */
#include "engine/LatencyMatchedBypass.h"

#include "RendererTestSupport.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using tarnqv::doubler::LatencyMatchedBypass;
using Channels = std::vector<std::vector<float>>;

// The length comes from the first channel, so the list needs at least one channel and the others
// must be no shorter. A buffer without channels has to be constructed directly.
juce::AudioBuffer<float> bufferOf (const Channels& channels)
{
    juce::AudioBuffer<float> buffer ((int) channels.size(), (int) channels[0].size());
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, channels[(size_t) ch][(size_t) i]);
    return buffer;
}

// Copies the samples into nested vectors, so one == checks channel count, length and every value
// together.
Channels contentOf (const juce::AudioBuffer<float>& buffer)
{
    Channels out ((size_t) buffer.getNumChannels());
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        out[(size_t) ch].assign (buffer.getReadPointer (ch), buffer.getReadPointer (ch) + buffer.getNumSamples());
    return out;
}

// One step of a bypass scenario: prepare, reset, or process a block and expect its output.
struct Step
{
    enum Kind { prepare, reset, process } kind;
    int a = 0, b = 0;          // prepare: channels, delay; process: input channels, apply (0/1)
    // Holds one row per buffer channel, which can be more than the input channels in a; the extra
    // rows show whether process overwrites or keeps them.
    Channels in {};
    Channels expected {};
};

// Fields left out of the braces take their default values, so a prepare step carries empty in and
// expected lists.
Step prepareStep (int channels, int delay) { return { Step::prepare, channels, delay }; }
Step resetStep() { return { Step::reset }; }
Step processStep (int inputChannels, bool apply, Channels in, Channels expected)
{
    return { Step::process, inputChannels, apply ? 1 : 0, std::move (in), std::move (expected) };
}

struct Scenario
{
    const char* name;
    std::vector<Step> steps;
};

TEST (LatencyMatchedBypass, ScenarioTable)
{
    // Each scenario starts with its own prepare step, and the expected rows follow from counting
    // samples. In the first one the delay is 3: five inputs give 0, 0, 0, 1, 2, and the next block
    // continues with 3, 4 because the line keeps its history across process calls. Filler such as
    // the 9s must vanish when a mono input is spread over the buffer.
    const std::vector<Scenario> scenarios {
        { "delay across block boundaries",
          { prepareStep (1, 3),
            processStep (1, true, { { 1, 2, 3, 4, 5 } }, { { 0, 0, 0, 1, 2 } }),
            processStep (1, true, { { 6, 7 } }, { { 3, 4 } }),
            processStep (1, true, { { 8, 9, 10 } }, { { 5, 6, 7 } }) } },
        { "mono input into a stereo buffer, delayed",
          { prepareStep (2, 2),
            processStep (1, true, { { 1, 2, 3 }, { 9, 9, 9 } }, { { 0, 0, 1 }, { 0, 0, 1 } }),
            processStep (1, true, { { 4, 5 }, { 9, 9 } }, { { 2, 3 }, { 2, 3 } }) } },
        { "stereo input stays on its own channels",
          { prepareStep (2, 1),
            processStep (2, true, { { 1, 2 }, { 5, 6 } }, { { 0, 1 }, { 0, 5 } }) } },
        { "channels beyond the prepared count are untouched",
          { prepareStep (1, 1),
            processStep (1, true, { { 1, 2 }, { 7, 8 } }, { { 0, 1 }, { 7, 8 } }) } },
        { "delay 0 copies mono onto the further channels only when applying",
          { prepareStep (2, 0),
            processStep (1, false, { { 1, 2 }, { 7, 8 } }, { { 1, 2 }, { 7, 8 } }),
            processStep (1, true, { { 1, 2 }, { 7, 8 } }, { { 1, 2 }, { 1, 2 } }),
            processStep (2, true, { { 1, 2 }, { 7, 8 } }, { { 1, 2 }, { 7, 8 } }) } },
        { "fed without applying, then applied: no gap",
          { prepareStep (1, 3),
            processStep (1, false, { { 1, 2 } }, { { 1, 2 } }),
            processStep (1, false, { { 3, 4 } }, { { 3, 4 } }),
            processStep (1, true, { { 5, 6, 7 } }, { { 2, 3, 4 } }) } },
        { "unchanged prepare keeps the line running",
          { prepareStep (1, 2),
            processStep (1, true, { { 1, 2, 3 } }, { { 0, 0, 1 } }),
            prepareStep (1, 2),
            processStep (1, true, { { 4, 5 } }, { { 2, 3 } }) } },
        { "changed delay rebuilds the line silent",
          { prepareStep (1, 2),
            processStep (1, true, { { 1, 2, 3 } }, { { 0, 0, 1 } }),
            prepareStep (1, 3),
            processStep (1, true, { { 4, 5, 6, 7 } }, { { 0, 0, 0, 4 } }) } },
        { "changed channel count rebuilds the line silent",
          { prepareStep (1, 1),
            processStep (1, true, { { 1, 2 } }, { { 0, 1 } }),
            prepareStep (2, 1),
            processStep (1, true, { { 3, 4 }, { 0, 0 } }, { { 0, 3 }, { 0, 3 } }) } },
        { "reset in the middle of a run silences the next delay samples",
          { prepareStep (1, 2),
            processStep (1, true, { { 1, 2, 3 } }, { { 0, 0, 1 } }),
            resetStep(),
            processStep (1, true, { { 4, 5, 6 } }, { { 0, 0, 4 } }) } },
        { "negative delay and no channels clamp to delay 0 and one channel",
          { prepareStep (0, -5),
            processStep (1, true, { { 1, 2 } }, { { 1, 2 } }) } },
    };

    for (const auto& scenario : scenarios)
    {
        SCOPED_TRACE (scenario.name);
        // A new object per scenario keeps history from leaking between table rows, while the steps
        // within a row share it.
        LatencyMatchedBypass bypass;
        int stepIndex = 0;
        for (const auto& step : scenario.steps)
        {
            // Steps count from 0, so "step 0" in a failure message is the scenario's first
            // prepare.
            SCOPED_TRACE ("step " + std::to_string (stepIndex++));
            switch (step.kind)
            {
                case Step::prepare: bypass.prepare (step.a, step.b); break;
                case Step::reset: bypass.reset(); break;
                case Step::process:
                {
                    auto buffer = bufferOf (step.in);
                    bypass.process (buffer, step.a, step.b != 0);
                    // Exact comparison works because the table uses small whole numbers, which
                    // float holds without rounding.
                    EXPECT_EQ (contentOf (buffer), step.expected);
                    break;
                }
            }
        }
    }
}

TEST (LatencyMatchedBypass, AMovedTapKeepsTheLineAndCrossFades)
{
    // With a capacity reserved, a tap move keeps the delayed signal: over 64 samples the output
    // fades from the old tap to the new one, longer or shorter, without allocating. Beyond the
    // capacity it falls back to a silent rebuild, as prepare does.
    const int capacity = 300, lead = 400, after = 200;
    // Starts at 1, so the first real sample differs from the silence before time 0. The lead of
    // 400 samples is longer than either tap within the capacity, so both taps already read real
    // signal when the move happens.
    const auto ramp = [] (int t) { return t < 0 ? 0.0f : (float) (t + 1); };

    // A longer tap, a shorter tap, and one that is a single sample past the capacity of 300.
    for (auto [from, to] : { std::pair { 100, 250 }, std::pair { 250, 40 }, std::pair { 100, 301 } })
    {
        SCOPED_TRACE (std::to_string (from) + " -> " + std::to_string (to));
        LatencyMatchedBypass bypass;
        bypass.reserve (capacity);
        bypass.prepare (1, from);

        juce::AudioBuffer<float> block (1, lead);
        for (int i = 0; i < lead; ++i)
            block.setSample (0, i, ramp (i));
        bypass.process (block, 1, true);

        juce::AudioBuffer<float> next (1, after);
        for (int i = 0; i < after; ++i)
            next.setSample (0, i, ramp (lead + i));
        {
            // The inner scope limits the count to moveTap, leaving out the buffers built above and
            // the process call below.
            tarnqv::test::ScopedAllocationCounter counter;
            bypass.moveTap (to);
            // The move to 301 is exempt, since it rebuilds the line instead of moving within the
            // reserved capacity.
            if (to <= capacity && tarnqv::test::ScopedAllocationCounter::isActive())
            {
                EXPECT_EQ (counter.heapCalls(), 0);
            }
        }
        // The new delay is reported straight after the move, although the fade only plays out in
        // the next process call.
        EXPECT_EQ (bypass.getDelaySamples(), to);
        bypass.process (next, 1, true);

        for (int j = 0; j < after; ++j)
        {
            // Position on the whole timeline, counting the lead block. In the move to 301, the 200
            // checked samples end before the new delay has passed, so silence is expected
            // throughout.
            const int t = lead + j;
            float expected = ramp (t - to);
            if (to > capacity)
                expected = j < to ? 0.0f : ramp (t - to); // rebuilt silent
            else if (j < LatencyMatchedBypass::tapFadeSamples)
            {
                // The new tap's weight runs from 1/64 at the first sample to exactly 1 at the
                // last. Moving from 100 to 250, the first output is 301 * 63/64 + 151 * 1/64 =
                // 298.65625. Whole-number inputs and weights in 64ths keep this exact in float.
                const float g = (float) (j + 1) / (float) LatencyMatchedBypass::tapFadeSamples;
                expected = ramp (t - from) * (1.0f - g) + ramp (t - to) * g;
            }
            ASSERT_EQ (next.getSample (0, j), expected) << "sample " << j;
        }
    }
}

TEST (LatencyMatchedBypass, LongRunsLineUpAtEveryDelayAndBlockSize)
{
    // Blocks of uneven sizes across many wraps of the line: every output sample is the input of
    // its own channel (or the last input channel) exactly delay samples earlier, at delays from
    // one sample to the whole line, in place and with a mono input fanned out.
    struct Case { int channels, inputs, delay, capacity; };
    // Covers delays one sample below the reserved capacity, and delays with no capacity reserved.
    // The case with 3 channels and 2 inputs expects the third channel to repeat the second input.
    const Case cases[] { { 1, 1, 1, 0 }, { 2, 2, 7, 0 }, { 2, 1, 300, 0 }, { 2, 2, 299, 300 },
                         { 2, 1, 300, 301 }, { 3, 2, 64, 1000 }, { 2, 2, 999, 1000 } };
    // 299, 300 and 301 straddle the delay of 300. The sizes add up to 2711 samples, so six rounds
    // run 16266 samples.
    const int blockSizes[] { 1, 5, 64, 700, 299, 300, 301, 1024, 17 };
    // The quarter step per channel exposes swapped channels, and the + 1 keeps real samples apart
    // from silence. Wrapping at 9973 keeps values small enough for float to hold exactly.
    const auto signal = [] (int channel, long t) { return t < 0 ? 0.0f : (float) (t % 9973 + 1) + 0.25f * (float) channel; };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("delay " + std::to_string (c.delay) + ", capacity " + std::to_string (c.capacity) + ", "
                      + std::to_string (c.inputs) + " in " + std::to_string (c.channels));
        LatencyMatchedBypass bypass;
        bypass.reserve (c.capacity);
        bypass.prepare (c.channels, c.delay);

        long t = 0;
        for (int round = 0; round < 6; ++round)
            for (int n : blockSizes)
            {
                juce::AudioBuffer<float> block (c.channels, n);
                for (int ch = 0; ch < c.channels; ++ch)
                    for (int i = 0; i < n; ++i)
                        block.setSample (ch, i, signal (ch, t + i));
                // Channels beyond c.inputs were filled with their own signal, so they match below
                // only if process replaces them.
                bypass.process (block, c.inputs, true);

                for (int ch = 0; ch < c.channels; ++ch)
                    for (int i = 0; i < n; ++i)
                        ASSERT_EQ (block.getSample (ch, i), signal (std::min (ch, c.inputs - 1), t + i - c.delay))
                            << "channel " << ch << ", sample " << t + i;
                // Advances only after the checks, which need t to be the start time of the block
                // just processed.
                t += n;
            }
    }
}

TEST (LatencyMatchedBypass, ClampsPreparedValues)
{
    LatencyMatchedBypass bypass;
    bypass.prepare (0, -5);
    EXPECT_EQ (bypass.getNumChannels(), 1);
    EXPECT_EQ (bypass.getDelaySamples(), 0);
}

TEST (LatencyMatchedBypass, LeavesBlocksAloneUntilPrepared)
{
    // No prepare call here on purpose: even with apply set and a mono input, the second channel
    // must keep its own samples.
    LatencyMatchedBypass bypass;
    auto buffer = bufferOf ({ { 1, 2 }, { 3, 4 } });
    bypass.process (buffer, 1, true);
    EXPECT_EQ (contentOf (buffer), (Channels { { 1, 2 }, { 3, 4 } }));
}

TEST (LatencyMatchedBypass, ClearFlagAndChannellessBuffers)
{
    // At delay 0 a buffer flagged clear is left alone (and stays flagged).
    {
        LatencyMatchedBypass bypass;
        bypass.prepare (2, 0);
        juce::AudioBuffer<float> buffer (2, 4);
        // JUCE drops the clear flag when a write pointer is requested, so a flag that survives
        // process shows that the samples were not opened for writing.
        buffer.clear();
        bypass.process (buffer, 1, true);
        EXPECT_TRUE (buffer.hasBeenCleared());
    }

    // Feeding without applying leaves a cleared buffer flagged clear too.
    {
        LatencyMatchedBypass bypass;
        bypass.prepare (2, 3);
        juce::AudioBuffer<float> buffer (2, 4);
        buffer.clear();
        bypass.process (buffer, 1, false);
        EXPECT_TRUE (buffer.hasBeenCleared());
    }

    // A block without channels still moves the timeline: the delay stays aligned.
    {
        LatencyMatchedBypass bypass;
        bypass.prepare (1, 3);
        auto first = bufferOf ({ { 1, 2, 3 } });
        bypass.process (first, 1, true);
        // No channels but one sample long. The last block therefore starts at time 4, and a delay
        // of 3 gives inputs 1 and 2, the values 2 and 3. If this block were not counted, the
        // result would be 1 and 2.
        juce::AudioBuffer<float> none (0, 1);
        bypass.process (none, 1, true);
        auto last = bufferOf ({ { 0, 0 } });
        bypass.process (last, 1, true);
        EXPECT_EQ (contentOf (last), (Channels { { 2, 3 } }));
    }
}

TEST (LatencyMatchedBypass, ProcessDoesNotAllocate)
{
    // Without active counting, a count of zero would prove nothing.
    if (! tarnqv::test::ScopedAllocationCounter::isActive())
        GTEST_SKIP() << "allocation counting is off in sanitizer builds";

    LatencyMatchedBypass bypass;
    bypass.prepare (2, 1000);
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();

    // Starts after the first prepare and the buffer, whose allocations are not under test.
    tarnqv::test::ScopedAllocationCounter counter;
    for (int i = 0; i < 8; ++i)
    {
        // Alternates between applying the delay and only feeding the line, so both paths are
        // counted, along with the unchanged prepare that follows.
        bypass.process (buffer, 1, i % 2 == 0);
        bypass.prepare (2, 1000);
    }
    bypass.reset();
    EXPECT_EQ (counter.heapCalls(), 0);
}
TEST (LatencyMatchedBypass, LinesUpWithTheRenderersDry)
{
    // A stereo "UNI A" renderer at width 1 puts the delayed dry on channel 0 (plus the double
    // times cos(pi/2) in single precision, below 1e-7 of it).
    tarnqv::test::RendererArgs args;
    args.mode = tarnqv::doubler::EngineMode::uniA;
    auto renderer = tarnqv::test::makeRenderer (args);
    const int latency = renderer->getLatencySamples();
    const int total = latency + 12000;

    auto input = tarnqv::test::testSignal (1, total);
    // Gives both channels the same signal; push_back must cope with an element of its own vector
    // even when it reallocates.
    input.push_back (input[0]);
    const auto rendered = tarnqv::test::feed (*renderer, input, { 512 }, true);

    LatencyMatchedBypass bypass;
    bypass.prepare (2, latency);
    // The bypass takes the whole length as one block, while the renderer is fed in blocks of 512.
    auto dry = tarnqv::test::blockOf (input, 0, total);
    bypass.process (dry, 2, true);

    // Two silent outputs would also agree, so the renderer must have produced signal after its
    // latency.
    ASSERT_TRUE (tarnqv::test::hasSignal (rendered, latency, total));
    // Tracking the largest error gives one failure message with its position instead of one per
    // sample; -1 means no sample differed.
    int worst = -1;
    float worstError = 0.0f;
    for (int i = 0; i < total; ++i)
    {
        const float error = std::abs (rendered[0][(size_t) i] - dry.getSample (0, i));
        if (error > worstError)
        {
            worstError = error;
            worst = i;
        }
    }
    EXPECT_LE (worstError, 1.0e-6f) << "at sample " << worst;
}
} // namespace

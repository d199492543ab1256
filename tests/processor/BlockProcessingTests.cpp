#include "support/AllocationCounter.h"
#include "support/ProcessorHarness.h"

namespace
{
using namespace tarnqv::test;

// Fails at the first sample where an output channel is not input channel min(c, inputs - 1)
// delayed by `delay`, within `tolerance`, over [start, end).
void expectDelayedInput (const juce::AudioBuffer<float>& out, const juce::AudioBuffer<float>& in, int inputOffset,
                         int delay, int start, int end, float tolerance, const std::string& what)
{
    for (int c = 0; c < out.getNumChannels(); ++c)
        for (int i = start; i < end; ++i)
        {
            const float expected = delayedInput (in, c, inputOffset + i, delay);
            if (std::abs (out.getSample (c, i) - expected) > tolerance)
            {
                ADD_FAILURE() << what << ": channel " << c << " sample " << i << " is " << out.getSample (c, i)
                              << ", expected " << expected;
                return;
            }
        }
}

TEST (Bypass, IsTheInputDelayedByExactlyTheLatency)
{
    struct Case { Layout layout; BlockPattern pattern; };
    const Case cases[] { { Layout::monoToStereo, { 512 } },
                         { Layout::stereo, { 1, 7, 300, 512, 64 } },
                         { Layout::mono, { 256, 33 } },
                         { Layout::monoToStereo, { 1024, 2000, 5 } } }; // longer than prepared

    for (const auto& c : cases)
    {
        auto p = makeProcessor (c.layout);
        setParameter (*p, "bypass", 1);
        prepare (*p, 44100, 512);
        ASSERT_EQ (p->getLatencySamples(), 12696);

        const auto input = noise (inputChannels (c.layout), 40000);
        // The host's extra output channel holds junk: a mono input reaches both outputs anyway.
        const auto out = render (*p, input, c.pattern, {}, false, 7.0f);
        expectDelayedInput (out, input, 0, 12696, 0, out.getNumSamples(), 0.0f, "bypass");
    }
}

TEST (Bypass, StaysExactAcrossPathChangesAndFillsWhileTheRendererRestarts)
{
    // "ELECTRIC DI" at intensity 0 and width 100: the renderer's output is the dry alone, so
    // every segment can be checked against the delayed input.
    auto p = makeProcessor (Layout::monoToStereo);
    setParameter (*p, "intensity", 0);
    prepare (*p, 44100, 512);
    const int latency = p->getLatencySamples();

    const int normalEnd = 3 * latency + 123, bypassEnd = normalEnd + 2 * latency + 77, total = bypassEnd + 3 * latency;
    const auto input = noise (1, total, 9);
    const BlockPattern patterns[] { { 512 }, { 100, 7, 512 }, { 333, 1 } };

    juce::AudioBuffer<float> out;
    int start = 0;
    for (auto [end, bypass, pattern] : { std::tuple { normalEnd, false, patterns[0] },
                                        std::tuple { bypassEnd, true, patterns[1] },
                                        std::tuple { total, false, patterns[2] } })
    {
        setParameter (*p, "bypass", bypass ? 1.0f : 0.0f);
        append (out, render (*p, slice (input, start, end - start), pattern));
        start = end;
    }

    // Each change cross-fades over 64 samples from the source before, which still renders the
    // block of the change; the bypass path is the plain delayed dry.
    expectDelayedInput (out, input, 0, latency, 0, normalEnd + 64, 1.0e-5f, "normal path");
    expectDelayedInput (out, input, 0, latency, normalEnd + 64, bypassEnd, 0.0f, "bypass path");
    EXPECT_EQ (p->getLatencySamples(), latency);

    // The renderer rebuilt after the bypass starts from its prefill: the fill (its own dry share)
    // plays until the new stream has delivered the latency, so nothing goes silent.
    expectDelayedInput (out, input, 0, latency, bypassEnd, total, 1.0e-5f, "after bypass");
}

TEST (Bypass, NoStaleInputAfterAHostBypass)
{
    // Real time, at intensity 0 (the output is the delayed dry): the renderers are not fed
    // during a host bypass, so the first block after it restarts the streams in use and plays
    // the fill until they are warm. Stale input from before the bypass would stand out.
    for (bool wide : { false, true })
    {
        SCOPED_TRACE (wide ? "wide" : "main renderer");
        auto p = makeProcessor (Layout::monoToStereo);
        setParameter (*p, "intensity", 0);
        setParameter (*p, "wide", wide ? 1.0f : 0.0f);
        setParameter (*p, "wide_level", 0);
        prepare (*p, 48000, 256, false);
        const int latency = p->getLatencySamples();
        const int a = 2 * latency, b = a + 60 * 256, total = b + 3 * latency;
        const auto input = noise (1, total, 3);

        auto out = render (*p, slice (input, 0, a), { 256 });
        append (out, render (*p, slice (input, a, b - a), { 256, 17 }, {}, true));
        append (out, render (*p, slice (input, b, total - b), { 256 }));

        expectDelayedInput (out, input, 0, latency, a, b, 0.0f, "host bypass");
        expectDelayedInput (out, input, 0, latency, b, total, 1.0e-5f, "after the host bypass");
    }
}

TEST (BlockProcessing, IntensityZeroAtFullWidthGivesTheDryAndAMatchingDouble)
{
    const double rate = 44100;
    for (int engineMode = 0; engineMode < 3; ++engineMode)
    {
        SCOPED_TRACE (engineMode);
        auto p = makeProcessor (Layout::monoToStereo);
        setParameter (*p, "vocal_renderer", engineMode == 2 ? 1.0f : 0.0f);
        setParameter (*p, "mode", engineMode == 0 ? 0.0f : 1.0f);
        setParameter (*p, "intensity", 0);
        prepare (*p, rate, 512);
        const int latency = p->getLatencySamples();

        const auto input = tones (1, latency + (int) (3 * rate), rate);
        const auto out = render (*p, input, { 512 });

        if (engineMode == 0)
        {
            // The intensity cross-fade leaves the dry alone, on both channels.
            expectDelayedInput (out, input, 0, latency, 0, out.getNumSamples(), 1.0e-5f, "ELECTRIC DI");
        }
        else
        {
            // The width stage puts the dry on channel 0 and the double (no timing offsets at
            // intensity 0) on channel 1.
            juce::AudioBuffer<float> dry (1, out.getNumSamples());
            dry.copyFrom (0, 0, out, 0, 0, out.getNumSamples());
            expectDelayedInput (dry, input, 0, latency, 0, out.getNumSamples(), 1.0e-5f, "dry channel");

            const int settled = latency + (int) (0.5 * rate);
            EXPECT_GE (snrDb (out, 0, out, 1, settled, out.getNumSamples()), 60.0);
        }
    }
}

TEST (BlockProcessing, DifferentHostBlockPatternsGiveBitIdenticalOutput)
{
    const BlockPattern patterns[] { { 512 }, { 1, 7, 300, 64, 511, 13 }, { 1024, 3000, 2 } };

    for (int engineMode = 0; engineMode < 3; ++engineMode)
    {
        SCOPED_TRACE (engineMode);
        const auto input = [&]
        {
            auto in = noise (2, 4 * 44100, 11, 0.2f);
            in.addFrom (0, 0, tones (1, in.getNumSamples(), 44100), 0, 0, in.getNumSamples());
            return in;
        }();

        std::vector<juce::AudioBuffer<float>> outputs;
        for (const auto& pattern : patterns)
        {
            auto p = makeProcessor (Layout::stereo);
            setParameter (*p, "vocal_renderer", engineMode == 2 ? 1.0f : 0.0f);
            setParameter (*p, "mode", engineMode == 0 ? 0.0f : 1.0f);
            setParameter (*p, "variation", 3);
            setParameter (*p, "timing", 40);
            prepare (*p, 44100, 512);
            outputs.push_back (render (*p, input, pattern));
        }
        EXPECT_TRUE (bitIdentical (outputs[0], outputs[1]));
        EXPECT_TRUE (bitIdentical (outputs[0], outputs[2]));
    }
}

TEST (BlockProcessing, BuffersWithoutChannelsOrSamplesNeverCrash)
{
    struct Path { const char* name; float bypass, wide; bool hostBypass; };
    for (auto path : { Path { "normal", 0, 0, false }, Path { "bypass", 1, 0, false },
                       Path { "wide", 0, 1, false }, Path { "host bypass", 0, 0, true } })
    {
        SCOPED_TRACE (path.name);
        auto p = makeProcessor (Layout::monoToStereo);
        setParameter (*p, "bypass", path.bypass);
        setParameter (*p, "wide", path.wide);
        prepare (*p, 44100, 512);

        juce::MidiBuffer midi;
        for (auto [channels, samples] : { std::pair { 0, 512 }, std::pair { 2, 0 }, std::pair { 0, 0 },
                                          std::pair { 1, 512 }, std::pair { 2, 512 } })
        {
            juce::AudioBuffer<float> block (channels, samples);
            block.clear();
            for (int k = 0; k < 3; ++k)
            {
                if (path.hostBypass)
                    p->processBlockBypassed (block, midi);
                else
                    p->processBlock (block, midi);
            }
        }
        const auto out = render (*p, noise (1, 20000), { 512 });
        EXPECT_TRUE (std::isfinite (out.getMagnitude (0, out.getNumSamples())));
    }
}

TEST (BlockProcessing, BlocksBeforeTheFirstPreparePlayTheDelayedDry)
{
    // A host that sends blocks before it prepares the processor: a real-time block plays the
    // fill (no latency yet), the host's bypass the plain dry, and a blocking render builds its
    // renderer in the block. At intensity 0 each is the input delayed by the reported latency.
    struct Case { const char* name; bool blocking, hostBypass; };
    for (const auto c : { Case { "real time", false, false }, Case { "host bypass", false, true },
                          Case { "blocking", true, false } })
    {
        SCOPED_TRACE (c.name);
        auto p = makeProcessor (Layout::monoToStereo);
        setParameter (*p, "intensity", 0);
        p->setNonRealtime (c.blocking);
        const auto input = noise (1, 40000, 4);
        const auto out = render (*p, input, { 512, 100 }, {}, c.hostBypass, 7.0f);
        EXPECT_EQ (p->getLatencySamples() > 0, c.blocking);
        expectDelayedInput (out, input, 0, p->getLatencySamples(), 0, out.getNumSamples(), 1.0e-5f, c.name);
    }
}

TEST (BlockProcessing, NonFiniteHostValuesKeepTheOutputFinite)
{
    // A host may hand a parameter NaN; the framework stores it as it comes.
    for (const char* id : { "intensity", "timing", "width", "wide_level", "mode", "variation" })
        for (float wide : { 0.0f, 1.0f })
        {
            SCOPED_TRACE (std::string (id) + (wide > 0 ? " wide" : ""));
            auto p = makeProcessor (Layout::monoToStereo);
            setParameter (*p, "wide", wide);
            prepare (*p, 44100, 512);
            for (auto* param : p->getParameters())
                if (dynamic_cast<juce::RangedAudioParameter*> (param)->getParameterID() == id)
                    param->setValueNotifyingHost (std::numeric_limits<float>::quiet_NaN());

            const auto out = render (*p, noise (1, 30000), { 512 });
            for (int c = 0; c < out.getNumChannels(); ++c)
                for (int i = 0; i < out.getNumSamples(); ++i)
                    ASSERT_TRUE (std::isfinite (out.getSample (c, i))) << "sample " << i;
        }
}

TEST (BlockProcessing, SteadyStateBlocksDoNotAllocate)
{
    if (! ScopedAllocationCounter::isActive())
        GTEST_SKIP() << "allocation counter inactive in sanitizer builds";

    for (bool nonRealtime : { true, false })
    {
        SCOPED_TRACE (nonRealtime ? "non-realtime" : "realtime");
        auto p = makeProcessor (Layout::monoToStereo);
        prepare (*p, 48000, 512, nonRealtime);
        const auto input = noise (1, 512);
        juce::AudioBuffer<float> block (2, 512);
        juce::MidiBuffer midi;

        const auto runBlock = [&]
        {
            block.copyFrom (0, 0, input, 0, 0, 512);
            block.clear (1, 0, 512);
            p->processBlock (block, midi);
        };
        for (int k = 0; k < 8; ++k)
            runBlock();

        ScopedAllocationCounter counter;
        for (int k = 0; k < 50; ++k)
            runBlock();
        EXPECT_EQ (counter.heapCalls(), 0);
    }
}
} // namespace

#include "support/AllocationCounter.h"
#include "support/ProcessorHarness.h"

namespace
{
using namespace tarnqv::test;

using Settings = std::vector<std::pair<const char*, float>>;

struct Render
{
    juce::AudioBuffer<float> output;
    int latency = 0;
};

Render renderWith (Layout layout, const Settings& settings, const juce::AudioBuffer<float>& input,
                   const BlockPattern& pattern = { 512 })
{
    auto p = makeProcessor (layout);
    for (const auto& [id, value] : settings)
        setParameter (*p, id, value);
    prepare (*p, 44100, 512);
    Render r;
    r.output = render (*p, input, pattern);
    r.latency = p->getLatencySamples();
    return r;
}

Settings withMode (int engineMode, Settings settings)
{
    settings.push_back ({ "vocal_renderer", engineMode == 2 ? 1.0f : 0.0f });
    settings.push_back ({ "mode", engineMode == 0 ? 0.0f : 1.0f });
    return settings;
}

juce::AudioBuffer<float> plucks (int samples)
{
    // Noise bursts with decays every 0.3 s over a quiet tone: onsets for the timing models.
    auto b = tones (1, samples, 44100);
    b.applyGain (0.2f);
    const auto n = noise (1, samples, 21, 0.6f);
    for (int i = 0; i < samples; ++i)
        b.addSample (0, i, n.getSample (0, i) * std::exp (-(float) (i % 13230) / 1500.0f));
    return b;
}

// The two mono doubles the wide pair should make: the left without variation, the right with
// "VAR 1" (which stands in for "DEFAULT"), each a mono render of the double alone.
struct MonoDoubles
{
    Render left, right;
};

MonoDoubles monoDoubles (int engineMode, const juce::AudioBuffer<float>& input)
{
    return { renderWith (Layout::mono, withMode (engineMode, { { "wet_only", 1 }, { "variation", 0 } }), input),
             renderWith (Layout::mono, withMode (engineMode, { { "wet_only", 1 }, { "variation", 1 } }), input) };
}

TEST (WidePath, FullWidthPutsTheTwoMonoDoublesOnTheirSides)
{
    const auto input = plucks (3 * 44100);
    for (int engineMode = 0; engineMode < 3; ++engineMode)
    {
        SCOPED_TRACE (engineMode);
        const auto doubles = monoDoubles (engineMode, input);
        const auto wide = renderWith (Layout::monoToStereo,
                                      withMode (engineMode, { { "wide", 1 }, { "width", 100 }, { "wide_level", 100 }, { "wet_only", 1 } }),
                                      input, { 512, 100, 7 });

        EXPECT_EQ (wide.latency, doubles.left.latency);
        EXPECT_EQ (maxDifference (wide.output, 0, doubles.left.output, 0, 0, input.getNumSamples()), 0.0f);
        EXPECT_EQ (maxDifference (wide.output, 1, doubles.right.output, 0, 0, input.getNumSamples()), 0.0f);
        EXPECT_GT (maxDifference (doubles.left.output, 0, doubles.right.output, 0, 0, input.getNumSamples()), 1.0e-3f)
            << "the two doubles must differ";
    }
}

TEST (WidePath, MixesThePairWithEqualPowerAroundTheDry)
{
    const auto input = plucks (2 * 44100);
    const int engineMode = 1;
    const auto doubles = monoDoubles (engineMode, input);
    const int latency = doubles.left.latency;
    const float cosQuarterPi = 0.70710677f;

    struct Case
    {
        const char* what;
        Layout layout;
        float width, level;
        bool wetOnly;
        std::function<float (float l, float r, float dry, int channel)> expected;
    };
    const Case cases[] {
        { "width 0", Layout::monoToStereo, 0, 50, false,
          [&] (float l, float r, float dry, int) { return (l + r) * cosQuarterPi * 0.5f + dry; } },
        { "width 100, default level", Layout::monoToStereo, 100, 50, false,
          [] (float l, float r, float dry, int c) { return (c == 0 ? l : r) * 0.5f + dry; } },
        { "level 0", Layout::monoToStereo, 30, 0, false, [] (float, float, float dry, int) { return dry; } },
        { "level 0, wet only", Layout::monoToStereo, 30, 0, true, [] (float, float, float, int) { return 0.0f; } },
        { "mono output", Layout::mono, 70, 80, false,
          [] (float l, float r, float dry, int) { return (l + r) * 0.8f / 2 + dry; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto wide = renderWith (c.layout, withMode (engineMode, { { "wide", 1 }, { "width", c.width },
                                                                        { "wide_level", c.level }, { "wet_only", c.wetOnly ? 1.0f : 0.0f } }),
                                      input);
        for (int ch = 0; ch < wide.output.getNumChannels(); ++ch)
        {
            float worst = 0.0f;
            for (int i = 0; i < input.getNumSamples(); ++i)
            {
                const float dry = c.wetOnly ? 0.0f : delayedInput (input, 0, i, latency);
                const float want = c.expected (doubles.left.output.getSample (0, i), doubles.right.output.getSample (0, i), dry, ch);
                worst = std::max (worst, std::abs (wide.output.getSample (ch, i) - want));
            }
            EXPECT_LT (worst, 2.0e-6f) << "channel " << ch;
        }
    }
}

TEST (WidePath, TheMonoMeanIsTakenOverTheProcessorsOwnInputCopy)
{
    // Mono in, stereo out: the host's second channel holds no input, whatever is in it.
    const auto input = plucks (44100);
    juce::AudioBuffer<float> outputs[2];
    for (int k = 0; k < 2; ++k)
    {
        auto p = makeProcessor (Layout::monoToStereo);
        setParameter (*p, "wide", 1);
        prepare (*p, 44100, 512);
        outputs[k] = render (*p, input, { 512 }, {}, false, k == 0 ? 0.0f : 1000.0f);
    }
    EXPECT_TRUE (bitIdentical (outputs[0], outputs[1]));
}

TEST (WidePath, WhileThePairIsMissingTheOutputIsTheDelayedDry)
{
    // Real-time rendering: only the timer builds the pair, and it has not run.
    for (bool wetOnly : { false, true })
    {
        auto p = makeProcessor (Layout::monoToStereo);
        setParameter (*p, "wet_only", wetOnly ? 1.0f : 0.0f);
        prepare (*p, 44100, 512, false);
        const int latency = p->getLatencySamples();
        const auto input = noise (1, 2 * latency);

        render (*p, slice (input, 0, latency), { 512 });
        setParameter (*p, "wide", 1);
        const auto out = render (*p, slice (input, latency, latency), { 512 });
        EXPECT_EQ (p->getWidePairEngineMode(), -1);
        // After the 64-sample cross-fade from the main renderer, which still renders that block.
        for (int c = 0; c < 2; ++c)
            for (int i = 64; i < latency; ++i)
                ASSERT_EQ (out.getSample (c, i), wetOnly ? 0.0f : delayedInput (input, 0, latency + i, latency)) << i;

        p->timerCallback();
        EXPECT_EQ (p->getWidePairEngineMode(), 0);
    }
}

TEST (WidePath, SwitchingToBlockingRenderingRestartsTheDry)
{
    auto p = makeProcessor (Layout::monoToStereo);
    setParameter (*p, "wide", 1);
    setParameter (*p, "wide_level", 0);
    prepare (*p, 44100, 512, false);
    const int latency = p->getLatencySamples();
    const auto input = noise (1, 4 * latency, 8);

    render (*p, slice (input, 0, 2 * latency), { 512 });
    p->setNonRealtime (true);
    const auto out = render (*p, slice (input, 2 * latency, 2 * latency), { 512 });

    // At level 0 the output is the dry alone: silent for one latency, then the input again.
    EXPECT_EQ (out.getMagnitude (0, latency), 0.0f);
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ (maxDifference (slice (out, latency, latency), c, slice (input, 2 * latency, latency), 0, 0, latency), 0.0f);
}

TEST (WidePath, BlockingRendersBuildThePairInTheBlockAndAreReproducible)
{
    // wide toggled, the mode and the variation changed, a bypass mid-file, and intensity, timing
    // and width automated block by block: in blocking rendering nothing depends on when the timer
    // or the render threads run, and two renders agree to the bit.
    const auto input = plucks (7 * 44100);
    const auto script = [] (TarnDoublerAudioProcessor& p, int sample)
    {
        const int block = sample / 512;
        setParameter (p, "intensity", 50.0f + 10.0f * (float) (block % 5));
        setParameter (p, "timing", -20.0f + 20.0f * (float) (block % 3));
        setParameter (p, "width", 100.0f - 20.0f * (float) (block % 4));
        if (sample == 512 * 100)
            setParameter (p, "variation", 3);
        if (sample == 512 * 20)
            setParameter (p, "wide", 1);
        if (sample == 512 * 150)
            setParameter (p, "mode", 1);
        if (sample == 512 * 250)
            setParameter (p, "bypass", 1);
        if (sample == 512 * 260)
            setParameter (p, "bypass", 0);
        if (sample == 512 * 300)
            setParameter (p, "wide", 0);
        if (sample == 512 * 400)
            setParameter (p, "wide", 1);
    };

    juce::AudioBuffer<float> outputs[2];
    for (auto& out : outputs)
    {
        auto p = makeProcessor (Layout::monoToStereo);
        prepare (*p, 44100, 512);
        std::vector<int> pairModes;
        out = render (*p, input, { 512 }, [&] (int sample)
        {
            script (*p, sample);
            pairModes.push_back (p->getWidePairEngineMode());
        });
        EXPECT_EQ (pairModes[21], 0) << "built by the first block with wide on";
        EXPECT_EQ (pairModes[151], 1) << "rebuilt by the first block in the new mode";
    }
    EXPECT_TRUE (bitIdentical (outputs[0], outputs[1]));
}

TEST (WidePath, APairBuiltFromAnEarlierVariationRunsWithTheOneTheBlocksSee)
{
    // The timer reads the variation before it builds a pair; a change that blocks have already
    // handed on by the time the pair is published must still reach its right renderer. The
    // change is made around the timer's call here; a host does it from another thread meanwhile.
    const auto input = plucks (2 * 44100);
    juce::AudioBuffer<float> outputs[2];
    for (int k = 0; k < 2; ++k)
    {
        const bool timerReadsAnEarlierVariation = k == 0;
        auto p = makeProcessor (Layout::monoToStereo);
        for (const auto& [id, value] : withMode (1, { { "variation", 2 }, { "width", 100 }, { "wide_level", 100 }, { "wet_only", 1 } }))
            setParameter (*p, id, value);
        prepare (*p, 44100, 512);

        setParameter (*p, "wide", 1);
        if (timerReadsAnEarlierVariation)
            setParameter (*p, "variation", 1);
        p->timerCallback();
        setParameter (*p, "variation", 2);
        ASSERT_EQ (p->getWidePairEngineMode(), 1);

        outputs[k] = render (*p, input, { 512 });
    }
    EXPECT_TRUE (bitIdentical (outputs[0], outputs[1]));
}

// Render threads alive in this process ("TarnDoubler renderer", cut to 15 characters by Linux).
int liveRendererThreads()
{
    int count = 0;
    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        if (task.getChildFile ("comm").loadFileAsString().trim() == "TarnDoubler ren")
            ++count;
    return count;
}

TEST (WidePath, ModeChangesRetireThePairAndFreeItOnceNoBlockHoldsIt)
{
    auto p = makeProcessor (Layout::monoToStereo);
    setParameter (*p, "wide", 1);
    prepare (*p, 44100, 256, false);
    const auto block = noise (1, 256);
    const int threadsAtStart = liveRendererThreads();

    for (int k = 1; k <= 100; ++k)
    {
        const int engineMode = k % 3;
        setParameter (*p, "vocal_renderer", engineMode == 2 ? 1.0f : 0.0f);
        setParameter (*p, "mode", engineMode == 0 ? 0.0f : 1.0f);
        render (*p, block, { 256 });
        p->timerCallback(); // frees what no block holds, then builds the pair for the new mode
        ASSERT_EQ (p->getWidePairEngineMode(), engineMode);
        ASSERT_LE (p->getNumRetiredWideRenderers(), 2);
    }
    p->timerCallback();
    EXPECT_EQ (p->getNumRetiredWideRenderers(), 0);
    if (threadsAtStart > 0)
    {
        EXPECT_LE (liveRendererThreads(), threadsAtStart);
    }
}

TEST (WidePath, SteadyStateBlocksDoNotAllocate)
{
    if (! ScopedAllocationCounter::isActive())
        GTEST_SKIP() << "allocation counter inactive in sanitizer builds";

    for (bool nonRealtime : { true, false })
    {
        SCOPED_TRACE (nonRealtime ? "non-realtime" : "realtime");
        auto p = makeProcessor (Layout::stereo);
        setParameter (*p, "wide", 1);
        prepare (*p, 48000, 512, nonRealtime);
        const auto input = noise (2, 512);
        juce::MidiBuffer midi;
        juce::AudioBuffer<float> block (2, 512);

        const auto runBlock = [&] (int n)
        {
            block.setSize (2, n, false, false, true);
            for (int c = 0; c < 2; ++c)
                block.copyFrom (c, 0, input, c, 0, n);
            p->processBlock (block, midi);
        };
        for (int k = 0; k < 8; ++k)
            runBlock (k == 4 ? 64 : 512); // the host's own buffer settles its allocation too

        ScopedAllocationCounter counter;
        for (int k = 0; k < 50; ++k)
            runBlock (k % 5 == 0 ? 64 : 512); // shorter blocks use the same scratch buffers
        EXPECT_EQ (counter.heapCalls(), 0);
    }
}
} // namespace

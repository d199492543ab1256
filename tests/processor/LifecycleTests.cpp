#include "support/ProcessorHarness.h"

namespace
{
using namespace tarnqv::test;

void selectEngineMode (juce::AudioProcessor& p, int engineMode)
{
    setParameter (p, "vocal_renderer", engineMode == 2 ? 1.0f : 0.0f);
    setParameter (p, "mode", engineMode == 0 ? 0.0f : 1.0f);
}

TEST (Latency, ReportedForEachModeRateAndBlockSize)
{
    struct Case { double rate; int block; int latency[3]; };
    const Case cases[] { { 44100, 512, { 12696, 16848, 12412 } },  { 48000, 512, { 12778, 17296, 13328 } },
                         { 44100, 128, { 11672, 15824, 11388 } },  { 44100, 4096, { 18840, 22992, 18556 } },
                         { 96000, 1024, { 25555, 34592, 26656 } }, { 44100, 256, { 11672, 15824, 11388 } },
                         { 44100, 2048, { 18840, 22992, 18556 } } };

    for (const auto& c : cases)
        for (int mode = 0; mode < 3; ++mode)
        {
            auto p = makeProcessor (Layout::monoToStereo);
            selectEngineMode (*p, mode);
            prepare (*p, c.rate, c.block);
            EXPECT_EQ (p->getLatencySamples(), c.latency[mode]) << c.rate << " Hz, " << c.block << ", mode " << mode;
            EXPECT_EQ (p->getReportedLatencySamples(), p->getLatencySamples());
            EXPECT_EQ (p->getPreparedSampleRate(), c.rate);
        }
}

TEST (Latency, ModeChangeRebuildsInTheNextBlockAndReportsAgain)
{
    // Also for a blocking render that was never prepared: its first block builds the renderer
    // for the rate and block size a processor starts with (44100 Hz, 512).
    const auto input = noise (1, 512);
    for (bool prepared : { true, false })
    {
        SCOPED_TRACE (prepared ? "prepared" : "never prepared");
        auto p = makeProcessor (Layout::monoToStereo);
        if (prepared)
            prepare (*p, 44100, 512);
        else
        {
            p->setNonRealtime (true);
            render (*p, input, { 512 });
        }
        EXPECT_EQ (p->getLatencySamples(), 12696);

        struct Step { float mode, renderer; int latency; };
        for (auto step : { Step { 1, 0, 16848 }, Step { 1, 1, 12412 }, Step { 0, 1, 12696 } })
        {
            setParameter (*p, "mode", step.mode);
            setParameter (*p, "vocal_renderer", step.renderer);
            EXPECT_NE (p->getLatencySamples(), step.latency) << "reported before any block";
            render (*p, input, { 512 });
            EXPECT_EQ (p->getLatencySamples(), step.latency);
            EXPECT_EQ (p->getReportedLatencySamples(), step.latency);
        }
    }
}

// The first `count` output samples of a fresh renderer stream are silent (its prefill), while a
// renderer that keeps running goes on with signal.
bool startsSilent (const juce::AudioBuffer<float>& out, int count)
{
    for (int c = 0; c < out.getNumChannels(); ++c)
        for (int i = 0; i < count; ++i)
            if (out.getSample (c, i) != 0.0f)
                return false;
    return true;
}

TEST (Lifecycle, EveryPrepareAndTheFirstBlockAfterReleaseStartAFreshRenderer)
{
    auto p = makeProcessor (Layout::monoToStereo);
    prepare (*p, 44100, 512);
    const int latency = p->getLatencySamples();
    const auto input = noise (1, 3 * latency);

    EXPECT_TRUE (startsSilent (render (*p, input, { 512 }), latency));

    // Prepared again with the same settings: the stream starts over.
    prepare (*p, 44100, 512);
    EXPECT_TRUE (startsSilent (render (*p, input, { 512 }), latency));

    // Released, then blocks without a prepare: the first block builds a renderer.
    p->releaseResources();
    const auto afterRelease = render (*p, input, { 512 });
    EXPECT_EQ (p->getLatencySamples(), latency);
    EXPECT_TRUE (startsSilent (afterRelease, latency));
    EXPECT_GT (afterRelease.getMagnitude (0, latency, latency), 0.0f);
}

TEST (Lifecycle, PrepareWithWideOnBuildsThePairAtOnce)
{
    auto p = makeProcessor (Layout::monoToStereo);
    EXPECT_EQ (p->getWidePairEngineMode(), -1);

    prepare (*p, 48000, 256);
    EXPECT_EQ (p->getWidePairEngineMode(), -1) << "no pair while wide is off";

    setParameter (*p, "wide", 1);
    selectEngineMode (*p, 2);
    prepare (*p, 48000, 256);
    EXPECT_EQ (p->getWidePairEngineMode(), 2);

    p->releaseResources();
    EXPECT_EQ (p->getWidePairEngineMode(), -1);
}

TEST (Lifecycle, TimerBuildsThePairBeforeTheFirstPrepareAndPrepareReplacesIt)
{
    // A state restored with wide on: the timer builds a pair from the placeholders; the host's
    // prepare drops it and builds one for its own settings.
    auto p = makeProcessor (Layout::monoToStereo);
    setParameter (*p, "wide", 1);
    p->timerCallback();
    EXPECT_EQ (p->getWidePairEngineMode(), 0);
    EXPECT_EQ (p->getReportedLatencySamples(), 0);

    setParameter (*p, "mode", 1);
    prepare (*p, 96000, 1024);
    EXPECT_EQ (p->getWidePairEngineMode(), 1);
    EXPECT_EQ (p->getNumRetiredWideRenderers(), 0);
}
} // namespace

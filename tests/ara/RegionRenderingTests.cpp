/*
 * Renders regions through a bound playback renderer and compares the output sample by sample with
 * a formula or with a bypassed render. The bypass tests feed a ramp, whose value at any fractional
 * position is known, so time mapping, resampling and region edges can be predicted. Processed
 * audio has no such formula, so renderAgainstBypass renders the same region twice and the bypassed
 * pass is the reference. Setup keeps one order: document and source, instance, prepare, assign,
 * values, render.
 */
#include "AraTestHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace
{
using namespace tarnqv;
using tarnqv::test::AraTestDocument;
using tarnqv::test::BoundInstance;
using tarnqv::test::maxDifference;
using tarnqv::test::ramp;

constexpr double kRate = 44100.0;
// The ramp's rise per source sample. The 1.0e-6 tolerances below are a tenth of it, so a position
// that is off by one sample fails.
constexpr float kStep = 1.0e-5f;

double seconds (double samples, double rate = kRate) { return samples / rate; }

// For whole x the product is exact in double before the cast, so it rounds to the same float that
// ramp() stores; the cases with tolerance 0 depend on this. Negative positions stand for the
// silence before the source.
float rampAt (double x) { return x < 0.0 ? 0.0f : (float) (x * kStep); }

TEST (AraRegionRendering, BypassPassesTheResampledSourceThrough)
{
    struct Region { double modStart, modDuration, playStart, playDuration; };
    struct Case
    {
        std::string name;
        double sourceRate;
        int sourceLength;
        std::vector<Region> regions;
        std::function<float (int)> expected;
        float tolerance;
    };

    // Each lambda gives the value expected at an output sample. At 48 kHz, output sample 441 reads
    // source position 441 * 48000 / 44100 = 480; at doubled playback duration, sample 1001 reads
    // 500.5, halfway between two source samples. Where two regions overlap, sample 700 expects
    // 0.007 + 0.005 = 0.012.
    const std::vector<Case> cases {
        { "equal rates, bit-exact", kRate, 3000, { { 0, seconds (3000), 0, seconds (3000) } },
          [] (int i) { return rampAt (i); }, 0.0f },
        { "48 kHz source at 44.1 kHz", 48000.0, 3000, { { 0, seconds (3000, 48000), 0, seconds (3000, 48000) } },
          [] (int i) { return rampAt (i * 48000.0 / kRate); }, 1.0e-6f },
        { "playback twice the modification duration", kRate, 3000, { { 0, seconds (1000), 0, seconds (2000) } },
          [] (int i) { return i < 2000 ? rampAt (i * 0.5) : 0.0f; }, 1.0e-6f },
        { "starts 100 samples into a block, ends mid-block", kRate, 3000,
          { { 0, seconds (300), seconds (100), seconds (300) } },
          [] (int i) { return i >= 100 && i < 400 ? rampAt (i - 100) : 0.0f; }, 0.0f },
        { "positions before the source start", kRate, 3000, { { -seconds (100), seconds (700), 0, seconds (700) } },
          [] (int i) { return i < 700 ? rampAt (i - 100.0) : 0.0f; }, 1.0e-6f },
        { "positions past the source end", kRate, 500, { { 0, seconds (1000), 0, seconds (1000) } },
          [] (int i) { return i < 500 ? rampAt (i) : 0.0f; }, 0.0f },
        { "two overlapping regions add", kRate, 3000,
          { { 0, seconds (3000), 0, seconds (3000) }, { 0, seconds (3000), seconds (200), seconds (3000) } },
          [] (int i) { return rampAt (i) + (i >= 200 ? rampAt (i - 200) : 0.0f); }, 1.0e-6f },
    };

    for (const auto& c : cases)
    {
        AraTestDocument doc;
        auto* source = doc.document.addAudioSource ({ ramp (c.sourceLength, kStep) }, c.sourceRate);
        BoundInstance instance (doc.controller());
        instance.prepare (kRate, 512, 2);
        for (const auto& r : c.regions)
            instance.assign (doc.document.addPlaybackRegion (doc.document.addAudioModification (source),
                                                            { r.modStart, r.modDuration, r.playStart, r.playDuration }));
        instance.values.bypass = true;

        // Blocks of 512, 512 and 176 samples: the last is shorter than the prepared size, and
        // regions that end at 700 or 1000 end inside the second block.
        const auto out = instance.render (0, 1200, 512);
        for (int channel = 0; channel < 2; ++channel)
            EXPECT_LE (maxDifference (out, channel, 0, 1200, c.expected), c.tolerance) << c.name << ", channel " << channel;
    }
}

TEST (AraRegionRendering, FourChannelSourceFeedsTheFirstTwoChannels)
{
    AraTestDocument doc;
    ara::host::SourceChannels channels;
    // Channel c rises c + 1 times as steeply, so the slope of an output shows which source channel
    // it carries.
    for (int c = 0; c < 4; ++c)
        channels.push_back (ramp (2000, kStep * (float) (c + 1)));
    auto* source = doc.document.addAudioSource (channels, kRate);

    // With four outputs, the third and fourth must repeat the second source channel; the third and
    // fourth source channels are not heard.
    for (const int outputs : { 2, 4 })
    {
        BoundInstance instance (doc.controller());
        instance.prepare (kRate, 512, outputs);
        instance.assign (doc.document.addRegionCoveringSource (source, 0.0));
        instance.values.bypass = true;

        const auto out = instance.render (0, 1500, 512);
        EXPECT_EQ (maxDifference (out, 0, 0, 1500, [] (int i) { return (float) i * kStep; }), 0.0f);
        for (int c = 1; c < outputs; ++c)
            EXPECT_EQ (maxDifference (out, c, 0, 1500, [] (int i) { return (float) i * (2.0f * kStep); }), 0.0f)
                << "output channel " << c << " of " << outputs << " carries the second source channel";
    }
}

/** A test signal with some structure: a slow sine on a small ramp. */
std::vector<float> testSignal (int length, double frequency, float offset = 0.0f)
{
    std::vector<float> samples ((std::size_t) length);
    for (int k = 0; k < length; ++k)
        samples[(std::size_t) k] = offset + 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency * k / kRate);
    return samples;
}

/** Renders a region of the source that starts regionStart samples into the time line, once with
    the given values and once bypassed. */
std::pair<juce::AudioBuffer<float>, juce::AudioBuffer<float>>
renderAgainstBypass (const ara::host::SourceChannels& channels, const BrimoLuskARAParameterValues& values,
                     int maxBlockSize, int length, int regionStart)
{
    juce::AudioBuffer<float> outputs[2];
    for (const bool bypass : { false, true })
    {
        // A new document and instance for each pass, so the bypassed reference cannot inherit
        // renderer state from the processed pass.
        AraTestDocument doc;
        auto* source = doc.document.addAudioSource (channels, kRate);
        BoundInstance instance (doc.controller());
        instance.prepare (kRate, maxBlockSize, 2);
        instance.assign (doc.document.addRegionCoveringSource (source, seconds (regionStart)));
        instance.values = values;
        // Set after the copy, so whatever bypass the caller's values hold is overridden.
        instance.values.bypass = bypass;
        outputs[bypass ? 1 : 0] = instance.render (0, length, maxBlockSize);
    }
    return { outputs[0], outputs[1] };
}

TEST (AraRegionRendering, PreRollLeavesNoLatency)
{
    BrimoLuskARAParameterValues dry; // "ELECTRIC DI" at intensity 0 and width 100 gives the dry signal
    dry.intensity = 0.0f;
    dry.width = 1.0f;

    // The region covers output samples 1000 to 6999, so the silence before and after it is
    // compared too. A 220 Hz sine of amplitude 0.5 moves by up to 0.016 per sample, so a delay of
    // even one sample exceeds the tolerance of 1.0e-5.
    const auto [rendered, bypassed] = renderAgainstBypass ({ testSignal (6000, 220.0) }, dry, 512, 8000, 1000);
    // Without this guard two silent renders would agree and pass.
    ASSERT_GT (bypassed.getMagnitude (0, 1000, 6000), 0.4f);
    for (int c = 0; c < 2; ++c)
        EXPECT_LE (maxDifference (rendered, c, 0, 8000, [&] (int i) { return bypassed.getSample (c, i); }), 1.0e-5f)
            << "channel " << c;

    // The wide pair at side level 0 leaves the dry alone: the mean of the mapped source channels.
    auto wide = dry;
    wide.wide = true;
    wide.wideLevel = 0.0f;
    const ara::host::SourceChannels stereo { testSignal (6000, 220.0), testSignal (6000, 330.0, 0.1f) };
    const auto [wideRendered, wideBypassed] = renderAgainstBypass (stereo, wide, 512, 8000, 1000);
    const auto mean = [&] (int i) { return 0.5f * (wideBypassed.getSample (0, i) + wideBypassed.getSample (1, i)); };
    for (int c = 0; c < 2; ++c)
        EXPECT_LE (maxDifference (wideRendered, c, 0, 8000, mean), 1.0e-5f) << "channel " << c;
}

TEST (AraRegionRendering, AdvancesLongerThanTheRendererPrefillAreServed)
{
    BrimoLuskARAParameterValues dry;
    dry.intensity = 0.0f;
    // The region starts at 0, with no silence ahead of it, and is played in three blocks of 16384.
    // The 40000 source samples run out 7232 samples into the third.
    const auto [rendered, bypassed] = renderAgainstBypass ({ testSignal (40000, 220.0) }, dry, 16384, 3 * 16384, 0);
    EXPECT_LE (maxDifference (rendered, 0, 0, 3 * 16384, [&] (int i) { return bypassed.getSample (0, i); }), 1.0e-5f);
}

TEST (AraRegionRendering, UnusableMappingsPlayAtRatioOneOrSilence)
{
    // The absurd cases declare a long source, so that the span one advance covers would size the
    // source block at hundreds of megabytes; they must render silence and size nothing.
    struct Case { std::string name; double sourceRate; std::int64_t declaredLength; double modDuration; bool silent; };
    // Without a usable duration the ramp is expected unstretched. The absurd ratio asks for 1.0e9
    // s of source in 1000 output samples, about 4.4e10 source samples for each; the absurd rate
    // asks for 1.0e12 / 44100, about 2.3e7.
    for (const auto& c : { Case { "modification duration 0", kRate, 2000, 0.0, false },
                           Case { "negative modification duration", kRate, 2000, -1.0, false },
                           Case { "absurd ratio", kRate, std::int64_t { 1 } << 26, 1.0e9, true },
                           Case { "absurd source rate", 1.0e12, std::int64_t { 1 } << 26, seconds (1000), true } })
    {
        AraTestDocument doc;
        const auto* ref = "long source";
        // The source is made by hand so that its declared length can exceed the 2000 samples
        // stored; the same ref ties the two together.
        doc.access.setSamples (ref, { ramp (2000, kStep) });
        ara::AudioSourceProperties properties;
        properties.sampleRate = c.sourceRate;
        properties.sampleCount = c.declaredLength;
        properties.channelCount = 1;
        auto* source = doc.controller().createAudioSource (ref, properties);
        doc.controller().enableAudioSourceSamplesAccess (source, true);

        BoundInstance instance (doc.controller());
        instance.prepare (kRate, 512, 2);
        instance.assign (doc.document.addPlaybackRegion (doc.document.addAudioModification (source),
                                                        { 0.0, c.modDuration, 0.0, seconds (1000) }));
        instance.values.bypass = true;

        const auto out = instance.render (0, 1000, 512);
        const auto expected = [&] (int i) { return c.silent ? 0.0f : rampAt (i); };
        EXPECT_EQ (maxDifference (out, 0, 0, 1000, expected), 0.0f) << c.name;
        const auto* state = instance.renderer().findRegionState (instance.renderer().getPlaybackRegions().front());
        ASSERT_NE (state, nullptr);
        EXPECT_LE (state->sourceBlock.getNumSamples(), 4096) << c.name;
    }
}

} // namespace

/*
 * Tests what an engine holds right after construction, and how a later change of the variation
 * seed alters it. Each test builds engines from rate, channels, mode, intensity and seed, then
 * reads private state through EngineTestAccess, which looks at the live engine, so one access
 * object sees later changes too. Expected delays are in milliseconds and become samples by
 * rounding at the engine's rate. Only the last test processes audio, because the delay moves to a
 * new target by gliding.
 */
#include "EngineTestAccess.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace
{
using tarnqv::doubler::Engine;
using tarnqv::doubler::EngineTestAccess;
using tarnqv::doubler::kDefaultVariationSeed;
using tarnqv::doubler::kVariationSeeds;

constexpr double firstElectricOffsetMs = 16.271368746; // 10.84 + 19.43 x 0.279535190222
constexpr double electricBaseMs = 20.866213152;

TEST (EngineRandomness, OneNormalDistributionKeepsItsCachedValueAcrossGenerators)
{
    // The engine relies on the polar method's second value belonging to the distribution.
    std::normal_distribution<double> normal { 0.0, 1.0 };
    // The C++ standard fixes the output of mt19937 but leaves the method of normal_distribution to
    // the library. This value therefore also pins the library's behaviour, on which the expected
    // electric offset below depends.
    std::mt19937 first (260902u), second (12345u);
    EXPECT_NEAR (normal (first), 0.279535190222, 1.0e-12);

    // A copy of the generator's full state. Comparing against it shows whether a draw consumed any
    // numbers.
    const std::mt19937 untouched = second;
    normal (second); // served from the cache of the pair drawn on `first`
    EXPECT_EQ (second, untouched);
    normal (second); // a new pair, drawn on `second`
    EXPECT_NE (second, untouched);
}

TEST (EngineConstruction, PresetValuesDelaysAndLatencyByModeSeedAndRate)
{
    struct Case
    {
        int mode;
        std::uint32_t seed;
        double rate, intensity;
        bool active;
        double centreMs, initialDelayMs, onsetOffsetMs;
        std::int64_t preload;
        int latency;
    };
    // Mode 0 starts at 20.866 + 16.271 = 37.138 ms, which at 44100 Hz is 1637.8, so 1638 samples
    // are preloaded. With a variation active, intensity scales the centre and the electric offset:
    // 115 + 1.5 x 2 = 118 ms in mode 2. The default seed at intensity 0.5 still has the whole
    // offset. Latency is the stretcher's part plus the base delay, so seed and intensity leave it
    // alone: VAR 1 preloads 4873 samples but still reports 14800.
    const Case cases[] = {
        { 1, kDefaultVariationSeed, 44100, 1, false, 0, 115.0, 0, 5072, 14800 },
        { 1, kDefaultVariationSeed, 22050, 1, false, 0, 115.0, 0, 2536, 4864 + 2536 },
        { 1, kDefaultVariationSeed, 44100, 0, false, 0, 115.0, 0, 5072, 14800 },
        { 1, kVariationSeeds[1], 44100, 1, true, -4.5, 110.5, 0, 4873, 14800 },
        { 1, kVariationSeeds[1], 44100, 0, true, -4.5, 115.0, 0, 5072, 14800 },
        { 1, 1u, 44100, 1, true, 0, 115.0, 0, 5072, 14800 },
        { 2, kDefaultVariationSeed, 48000, 1, false, 0, 115.0, 0, 5520, 5760 + 5520 },
        { 2, kDefaultVariationSeed, 22050, 1, false, 0, 115.0, 0, 2536, 2646 + 2536 },
        { 2, kVariationSeeds[6], 44100, 2, true, 1.5, 118.0, 0, 5204, 5292 + 5072 },
        { 0, kDefaultVariationSeed, 44100, 1, false, 0, electricBaseMs + firstElectricOffsetMs,
          firstElectricOffsetMs, 1638, 9728 + 920 },
        { 0, kDefaultVariationSeed, 48000, 1, false, 0, electricBaseMs + firstElectricOffsetMs,
          firstElectricOffsetMs, 1783, 9728 + 1002 },
        { 0, kDefaultVariationSeed, 96000, 0.5, false, 0, electricBaseMs + firstElectricOffsetMs,
          firstElectricOffsetMs, 3565, 19456 + 2003 },
        { 0, kVariationSeeds[1], 44100, 1, true, -4.5, electricBaseMs + firstElectricOffsetMs - 4.5,
          firstElectricOffsetMs, 1439, 9728 + 920 },
        { 0, kVariationSeeds[6], 44100, 2, true, 1.5, electricBaseMs + (firstElectricOffsetMs + 1.5) * 2,
          firstElectricOffsetMs, 2488, 9728 + 920 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "mode " << c.mode << ", seed " << c.seed << ", " << c.rate
                                         << " Hz, intensity " << c.intensity);
        Engine engine (c.rate, 2, c.mode, c.intensity, c.seed);
        EngineTestAccess access { engine };
        EXPECT_EQ (access.variationActive(), c.active);
        EXPECT_EQ (access.timingCentreMs(), c.centreMs);
        EXPECT_NEAR (access.onsetOffsetMs(), c.onsetOffsetMs, 1.0e-9);
        EXPECT_NEAR (access.currentDelayMs(), c.initialDelayMs, 1.0e-9);
        // Current and target delay start equal, so a new engine has nothing to glide to.
        EXPECT_EQ (access.targetDelayMs(), access.currentDelayMs());
        EXPECT_EQ (access.wetFill(), c.preload);
        // The preload lies between the read index at 0 and the write index, so their distance is
        // the initial delay in samples.
        EXPECT_EQ (access.wetWriteIndex(), c.preload);
        EXPECT_EQ (access.wetReadIndex(), 0);
        EXPECT_EQ (engine.getLatencySamples(), c.latency);
        EXPECT_EQ (access.skipFirstOnset(), c.mode == 0);
    }
}

TEST (EngineConstruction, LatencyPartsMatchTheWorkedTable)
{
    struct Case { double rate; int mode; int stretcher; int base; };
    // In mode 2 the stretcher's part is 0.12 s at each rate, such as 0.12 x 48000 = 5760. In modes
    // 0 and 1 it moves in steps: 44100 and 48000 share 9728, half of it serves 22050, and 88200
    // doubles it. The base is 115 ms, or 20.866 ms in mode 0: 20.866 x 48 = 1001.6 gives 1002.
    for (auto c : { Case { 44100, 0, 9728, 920 }, Case { 44100, 1, 9728, 5072 },
                    Case { 44100, 2, 5292, 5072 }, Case { 48000, 0, 9728, 1002 },
                    Case { 48000, 2, 5760, 5520 }, Case { 96000, 2, 11520, 11040 },
                    Case { 88200, 1, 19456, 10143 }, Case { 192000, 0, 38912, 4006 },
                    Case { 22050, 0, 4864, 460 } })
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, mode " << c.mode);
        Engine engine (c.rate, 2, c.mode, 1.0, kDefaultVariationSeed);
        EXPECT_EQ (engine.getStretcherLatencySamples(), c.stretcher);
        EXPECT_EQ (engine.getBaseDelaySamples(), c.base);
        EXPECT_EQ (engine.getLatencySamples(), c.stretcher + c.base);
    }
}

TEST (EngineConstruction, PresetValuesComeFromTheHashedSeed)
{
    // Seed 381731 ("VAR 1") and a seed outside the table (centre 0 but otherwise active).
    struct Case { std::uint32_t seed; int mode; double jitterTc, pitchOffset, driftSigma, driftTc; };
    // The two time constants do not depend on the mode. Pitch and drift use the same hashed
    // fraction in a range of the mode: for 381731 the fraction 0.2858 gives 0.45 + 0.70 x 0.2858 =
    // 0.650 cents in mode 1 and 0.55 + 0.85 x 0.2858 = 0.793 in mode 0. The sign is kept across
    // modes, as seed 1 shows.
    for (auto c : { Case { 381731u, 1, 1318.763602960101, 0.650066640205, 0.297973992582, 1187.054719330523 },
                    Case { 381731u, 0, 1318.763602960101, 0.792938063106, 0.364302991346, 1187.054719330523 },
                    Case { 1u, 2, 1204.421161616785, -0.558133843310, 0.187691261481, 802.673253301222 },
                    Case { 1u, 0, 1204.421161616785, -0.681305381162, 0.235639805062, 802.673253301222 } })
    {
        SCOPED_TRACE (testing::Message() << "seed " << c.seed << ", mode " << c.mode);
        Engine engine (44100, 1, c.mode, 1.0, c.seed);
        EngineTestAccess access { engine };
        EXPECT_NEAR (access.jitterTimeConstantMs(), c.jitterTc, 1.0e-9);
        EXPECT_NEAR (access.pitchOffsetCents(), c.pitchOffset, 1.0e-11);
        // Before any audio is processed there is no drift yet, so the pitch is exactly the preset
        // offset.
        EXPECT_EQ (access.pitchCents(), access.pitchOffsetCents());
        EXPECT_NEAR (access.driftSigmaCents(), c.driftSigma, 1.0e-11);
        EXPECT_NEAR (access.driftTimeConstantMs(), c.driftTc, 1.0e-9);
    }

    // Every preset of every mode stays inside its ranges.
    for (int mode = 0; mode < 3; ++mode)
        for (std::size_t index = 1; index < kVariationSeeds.size(); ++index)
        {
            SCOPED_TRACE (testing::Message() << "mode " << mode << ", VAR " << index);
            Engine engine (44100, 1, mode, 1.0, kVariationSeeds[index]);
            EngineTestAccess access { engine };
            const bool electric = mode == 0;
            // The offset may have either sign, so its magnitude is checked. The lower bound means
            // that a preset is never in exact unison with the input.
            EXPECT_GE (std::abs (access.pitchOffsetCents()), electric ? 0.55 : 0.45);
            EXPECT_LE (std::abs (access.pitchOffsetCents()), electric ? 1.40 : 1.15);
            EXPECT_GE (access.driftSigmaCents(), electric ? 0.18 : 0.14);
            EXPECT_LE (access.driftSigmaCents(), electric ? 0.46 : 0.38);
            EXPECT_GE (access.jitterTimeConstantMs(), 850.0);
            EXPECT_LE (access.jitterTimeConstantMs(), 1400.0);
            EXPECT_GE (access.driftTimeConstantMs(), 700.0);
            EXPECT_LE (access.driftTimeConstantMs(), 1600.0);
        }
}

TEST (EngineConstruction, DefaultSeedHasNoVariation)
{
    for (int mode = 0; mode < 3; ++mode)
    {
        Engine engine (44100, 2, mode, 1.0, kDefaultVariationSeed);
        EngineTestAccess access { engine };
        EXPECT_FALSE (access.variationActive());
        EXPECT_EQ (access.jitterTimeConstantMs(), 900.0);
        // 650 lies below the 700 to 1600 of the presets, so these are fixed values and not drawn
        // from the seed.
        EXPECT_EQ (access.driftTimeConstantMs(), 650.0);
        EXPECT_EQ (access.pitchOffsetCents(), 0.0);
        EXPECT_EQ (access.driftSigmaCents(), 0.0);
        EXPECT_EQ (access.pitchCents(), 0.0);
    }
}

TEST (EngineConstruction, OutOfRangeArgumentsAreClampedNeverPropagated)
{
    struct Case { double rate; int channels; double intensity; double expectRate; int expectChannels; double expectIntensity; };
    const double nan = std::nan ("");
    const double inf = HUGE_VAL;
    // Finite values are clamped to the nearest limit: rate to 8000..768000, intensity to 0..2,
    // channels to at least 1. NaN becomes the default, 44100 Hz or intensity 1. Infinity differs
    // by argument: an infinite rate is clamped to 768000, but an infinite intensity becomes 1, not
    // 2.
    for (auto c : { Case { 44100, 0, 3.0, 44100, 1, 2.0 }, Case { 44100, -4, -1.0, 44100, 1, 0.0 },
                    Case { 0.0, 2, nan, 8000, 2, 1.0 }, Case { -48000, 1, inf, 8000, 1, 1.0 },
                    Case { nan, 1, 1.0, 44100, 1, 1.0 }, Case { inf, 1, 1.0, 768000, 1, 1.0 },
                    Case { 1.0e7, 1, 1.0, 768000, 1, 1.0 } })
    {
        SCOPED_TRACE (testing::Message() << "rate " << c.rate << ", intensity " << c.intensity);
        for (int mode = 0; mode < 3; ++mode)
        {
            Engine engine (c.rate, c.channels, mode, c.intensity, kDefaultVariationSeed);
            EngineTestAccess access { engine };
            EXPECT_EQ (engine.getSampleRate(), c.expectRate);
            EXPECT_EQ (engine.getNumChannels(), c.expectChannels);
            EXPECT_EQ (access.intensity(), c.expectIntensity);
            // A NaN that got past the checks would end up in the delay, so this is tested apart
            // from the getters.
            EXPECT_TRUE (std::isfinite (access.currentDelayMs()));

            // The clamped rate also sets the latency.
            const Engine reference (c.expectRate, c.expectChannels, mode, 1.0, kDefaultVariationSeed);
            EXPECT_EQ (engine.getLatencySamples(), reference.getLatencySamples());
            EXPECT_EQ (engine.getBaseDelaySamples(), reference.getBaseDelaySamples());
        }
    }
}

TEST (EngineVariationSeed, ChangesOnlyTheTargetAndGlidesThere)
{
    Engine engine (44100, 2, 1, 1.0, kDefaultVariationSeed);
    EngineTestAccess access { engine };
    // Held by value, so it stays a snapshot while the engine's own generator may move on.
    const auto offsetRng = access.offsetRng();

    // The seed in use changes nothing, generators included.
    const auto jitterRng = access.jitterRng();
    // Setting the current seed must return early. Reseeding here would restart the jitter sequence
    // each time a host repeats the same value.
    engine.setVariationSeed (kDefaultVariationSeed);
    EXPECT_EQ (access.jitterRng(), jitterRng);

    engine.setVariationSeed (kVariationSeeds[1]);
    EXPECT_TRUE (access.variationActive());
    EXPECT_EQ (access.timingCentreMs(), -4.5);
    EXPECT_EQ (access.currentDelayMs(), 115.0);
    EXPECT_EQ (access.targetDelayMs(), 110.5);
    EXPECT_EQ (access.offsetRng(), offsetRng); // the offset sequence is not restarted

    // Same preset values and generators as an engine built with that seed.
    Engine built (44100, 2, 1, 1.0, kVariationSeeds[1]);
    EngineTestAccess builtAccess { built };
    EXPECT_EQ (access.pitchOffsetCents(), builtAccess.pitchOffsetCents());
    EXPECT_EQ (access.driftSigmaCents(), builtAccess.driftSigmaCents());
    EXPECT_EQ (access.jitterTimeConstantMs(), builtAccess.jitterTimeConstantMs());
    // Equal generator states mean that jitter and drift will continue exactly as in a freshly
    // built engine.
    EXPECT_EQ (access.jitterRng(), builtAccess.jitterRng());
    EXPECT_EQ (access.driftRng(), builtAccess.driftRng());

    // The new centre is reached by the glide (0.32 ms per ms), not by a jump.
    juce::AudioBuffer<float> silence (2, 256);
    silence.clear();
    engine.process (silence, 1.0, 0.0, 1.0, false);
    // One block of 256 samples lasts 5.805 ms and moves the delay by 5.805 x 0.32 = 1.858 ms, from
    // 115 to about 113.142.
    EXPECT_NEAR (access.currentDelayMs(), 115.0 - 256 * 1000.0 / 44100 * 0.32, 1.0e-9);
    // The whole 4.5 ms takes 4.5 / 0.32 = 14.06 ms, or about 620 samples, so the third block in
    // total already arrives. The remaining blocks check that the delay stays there.
    for (int block = 0; block < 10; ++block)
    {
        // The buffer is processed in place, so it is cleared again to give each block silent
        // input.
        silence.clear();
        engine.process (silence, 1.0, 0.0, 1.0, false);
    }
    // Compared exactly: the last step stops on the target and neither overshoots nor leaves a
    // rounding rest.
    EXPECT_EQ (access.currentDelayMs(), 110.5);

    // Going back must restore the fixed default values too. Only the target returns to 115 at
    // once, as no audio is processed after this.
    engine.setVariationSeed (kDefaultVariationSeed);
    EXPECT_FALSE (access.variationActive());
    EXPECT_EQ (access.timingCentreMs(), 0.0);
    EXPECT_EQ (access.jitterTimeConstantMs(), 900.0);
    EXPECT_EQ (access.driftTimeConstantMs(), 650.0);
    EXPECT_EQ (access.pitchCents(), 0.0);
    EXPECT_EQ (access.targetDelayMs(), 115.0);
}
} // namespace

// What the stretchers must sound like, measured: exact identity, pitch accuracy, glides without
// clicks, a time map that never drifts, little pre-echo before transients, and noise that keeps
// its level, alone and around a tone. The scenarios are the benchmark's, some of them shortened.

#include "measure/Scenarios.h"

#include <gtest/gtest.h>

namespace
{
using namespace tarnqv::stretch;
using measure::Stretcher;

class Quality : public ::testing::TestWithParam<Stretcher>
{
protected:
    std::unique_ptr<measure::StretchDriver> driver (int sampleRate = 48000) const
    {
        return measure::makeDriver (GetParam(), sampleRate, 1);
    }
};

TEST_P (Quality, RatioOneAndPitchOneReconstructTheInputDelayedByTheLatency)
{
    for (const int rate : { 48000, 22050 })
        EXPECT_GE (measure::identitySnrDb (*driver (rate), rate, 1.5), 80.0) << rate;
}

TEST_P (Quality, PitchIsExactAtSteadyRatios)
{
    struct Case { double cents, ratio, tolerance; };
    for (const auto c : { Case { 7.0, 1.0, 0.01 }, Case { -3.0, 1.0, 0.01 }, Case { 7.0, 1.3, 0.05 } })
        EXPECT_NEAR (measure::pitchErrorHz (*driver(), 48000, c.cents, c.ratio), 0.0, c.tolerance)
            << c.cents << " cents at ratio " << c.ratio;
}

TEST_P (Quality, AGlideAndItsReturnToRatioOneLeaveASineWhole)
{
    // The sine must keep its level and phase continuity everywhere, in particular where the
    // ratio comes back to exactly 1 in the middle of the note.
    EXPECT_LE (measure::glideResidualDb (*driver(), 48000), -40.0);
}

TEST_P (Quality, TheTimeMapDoesNotDriftAfterRandomRatios)
{
    auto d = driver();
    EXPECT_LE (measure::timeMapErrorSamples (*d, 48000, 4.0, d->latency()), 1.0);
}

TEST_P (Quality, AttacksComeOutWhereTheTimeMapPutsThemAtEveryPitch)
{
    // The engine glides when it takes a note's attack in and expects the attack to leave the
    // stretcher, a latency later, exactly where the settled time map puts it, under the pitch
    // ratio of its detune too: there the output runs through every grain faster or slower than
    // the map runs through the input.
    struct Case { double cents, glideRatio; };
    for (const auto c : { Case { 0.0, 0.7 }, Case { 0.0, 1.3 }, Case { 7.0, 1.0 }, Case { -3.0, 1.0 },
                          Case { 14.0, 1.0 }, Case { 7.0, 1.3 }, Case { 14.0, 0.7 } })
        EXPECT_LE (measure::clickArrivalErrorSamples (*driver(), 48000, c.cents, c.glideRatio, 70.0), 0.1)
            << c.cents << " cents after a glide at ratio " << c.glideRatio;
}

TEST_P (Quality, TransientsHaveLittlePreEcho)
{
    EXPECT_LE (measure::preEchoDb (*driver(), 48000, 7.0), -30.0);
}

TEST_P (Quality, NoiseKeepsItsBandLevelsThroughGlides)
{
    // Where noise is what a frame holds, its spectral peaks keep their own phases; locked to a few
    // distant peaks instead, stretched noise loses level (0.37 to 0.49 dB here).
    for (const auto colour : { measure::NoiseColour::white, measure::NoiseColour::pink })
        EXPECT_LE (measure::noiseSpectrumErrorDb (*driver(), 48000, colour), 0.35)
            << (colour == measure::NoiseColour::white ? "white" : "pink");
}

TEST_P (Quality, ATonesNeighbourhoodInNoiseGainsNoArtefactsAndKeepsItsNoise)
{
    // Sidebands or a wobbling tone raise what the sine fit leaves around the tone; noise locked to
    // the tone's rotation, or dropped, lowers it.
    const double residual = measure::noisyToneResidualDb (*driver(), 48000);
    EXPECT_LE (residual, 1.0);
    EXPECT_GE (residual, -5.0);
}

INSTANTIATE_TEST_SUITE_P (Stretchers, Quality,
                          ::testing::Values (Stretcher::granular, Stretcher::spectral),
                          [] (const auto& p) { return std::string (measure::nameOf (p.param)); });
} // namespace

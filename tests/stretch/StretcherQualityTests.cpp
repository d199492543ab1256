// What the stretchers must sound like, measured: exact identity, pitch accuracy, glides without
// clicks, a time map that never drifts and little pre-echo before transients. The scenarios are
// the benchmark's, some of them shortened.

#include "measure/Analysis.h"
#include "measure/Scenarios.h"
#include "measure/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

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

TEST_P (Quality, TransientsHaveLittlePreEchoWhileTheRatioGlides)
{
    // The engine glides when it takes an attack in, so the attack meets the grains while the
    // ratio is away from 1: grains read where the map says would carry it early while the ratio
    // compresses and late while it stretches.
    struct Case { const char* glide; measure::RatioPattern ratios; };
    const Case cases[] = { { "smoothly between 0.68 and 1.32", measure::glidingRatios (48000) },
                           { "at 0.68", [] (int) { return 0.68; } },
                           { "at 1.32", [] (int) { return 1.32; } } };
    for (const auto& c : cases)
    {
        const double db = measure::preEchoGlideDb (*driver(), 48000, 4.0, c.ratios);
        std::printf ("[ measured ] %s, ratio %s: pre-echo %.2f dB\n", measure::nameOf (GetParam()), c.glide, db);
        EXPECT_LE (db, -40.0) << "ratio " << c.glide;
    }
}

TEST_P (Quality, AttacksAtSteepRatiosLeaveNoGap)
{
    // Grains held in place for an attack read away from the map: far from ratio 1 they must let
    // go before they run out of input rather than leave the grain line uncovered.
    const int rate = 48000, length = 3 * rate;
    std::vector<int> onsets;
    for (int at = 1000; at < length; at += 7000)
        onsets.push_back (at);
    auto input = measure::noiseBursts (length, rate, onsets, 5);
    measure::mixInto (input, measure::whiteNoise (length, 0.05f, 9)); // about 0.029 RMS throughout
    for (const double ratio : { 0.25, 3.0, 6.0 })
    {
        auto d = driver();
        const auto out = measure::run (*d, { input }, [=] (int) { return ratio; }, 1.0);
        // From a grain after the first input frame comes out to a grain before the last.
        const auto first = (int) (ratio * (d->latency() - d->outputLatency())) + d->outputLatency() + 4096;
        double quietest = 1.0;
        for (int i = first; i + 256 <= (int) out[0].size() - 4096; i += 256)
            quietest = std::min (quietest, std::sqrt (measure::energy (out[0], i, i + 256) / 256.0));
        EXPECT_GE (quietest, 0.01) << "ratio " << ratio;
    }
}

INSTANTIATE_TEST_SUITE_P (Stretchers, Quality,
                          ::testing::Values (Stretcher::granular, Stretcher::spectral),
                          [] (const auto& p) { return std::string (measure::nameOf (p.param)); });
} // namespace

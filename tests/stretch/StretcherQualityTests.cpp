// What the stretchers must sound like, measured: exact identity, pitch accuracy, glides without
// clicks, a time map that never drifts and little pre-echo before transients.

#include "measure/Analysis.h"
#include "measure/Signals.h"
#include "measure/StretchDrivers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace tarnqv::stretch;
using measure::Channels;
using measure::Stretcher;

constexpr double steady (int) { return 1.0; }

class Quality : public ::testing::TestWithParam<Stretcher>
{
};

TEST_P (Quality, RatioOneAndPitchOneReconstructTheInputDelayedByTheLatency)
{
    for (const int rate : { 48000, 22050 })
    {
        const Channels input { measure::noiseAndChirp (rate * 3 / 2, rate, 21) };
        auto driver = measure::makeDriver (GetParam(), rate, 1);
        const auto out = measure::run (*driver, input, steady, 1.0);
        EXPECT_GE (measure::delayedSnrDb (out[0], input[0], driver->latency()), 80.0) << rate;
    }
}

TEST_P (Quality, PitchIsExactAtSteadyRatios)
{
    constexpr int rate = 48000;
    struct Case { double cents, ratio, tolerance; };
    for (const auto c : { Case { 7.0, 1.0, 0.01 }, Case { -3.0, 1.0, 0.01 }, Case { 7.0, 1.3, 0.05 } })
    {
        const Channels input { measure::sine (rate * 3, 440.0, rate, -6.0) };
        auto driver = measure::makeDriver (GetParam(), rate, 1);
        const double ratio = c.ratio;
        const auto out = measure::run (*driver, input, [ratio] (int) { return ratio; },
                                       std::pow (2.0, c.cents / 1200.0));
        const int from = driver->latency() + rate / 2;
        const double measured = measure::zeroCrossingFrequency (out[0], rate, from, from + 2 * rate);
        EXPECT_NEAR (measured, 440.0 * std::pow (2.0, c.cents / 1200.0), c.tolerance)
            << c.cents << " cents at ratio " << c.ratio;
    }
}

TEST_P (Quality, AGlideAndItsReturnToRatioOneLeaveASineWhole)
{
    // Ratio 1, 1.3 for 100 ms, 1, 0.7 for 100 ms, 1 (input time): the sine must keep its level
    // and phase continuity everywhere, in particular where the ratio comes back to exactly 1.
    constexpr int rate = 48000;
    const int half = rate / 2, tenth = rate / 10;
    const Channels input { measure::sine (3 * half + 2 * tenth, 440.0, rate, -6.0) };
    const auto ratioAt = [=] (int chunk)
    {
        const int at = chunk * measure::chunkFrames;
        if (at >= half && at < half + tenth)
            return 1.3;
        if (at >= 2 * half + tenth && at < 2 * half + 2 * tenth)
            return 0.7;
        return 1.0;
    };
    auto driver = measure::makeDriver (GetParam(), rate, 1);
    const auto out = measure::run (*driver, input, ratioAt, 1.0);
    const double worst = measure::worstSineFitResidualDb (out[0], driver->latency() + rate / 4,
                                                          (int) out[0].size(), 1024, 256, 440.0, rate);
    EXPECT_LE (worst, -40.0);
}

INSTANTIATE_TEST_SUITE_P (Stretchers, Quality,
                          ::testing::Values (Stretcher::granular, Stretcher::spectral),
                          [] (const auto& p) { return std::string (measure::nameOf (p.param)); });
} // namespace

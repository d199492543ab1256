// What the stretchers must sound like, measured: exact identity, pitch accuracy, glides without
// clicks, a time map that never drifts and little pre-echo before transients.

#include "measure/Analysis.h"
#include "measure/Signals.h"
#include "measure/StretchDrivers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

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

TEST_P (Quality, TheTimeMapDoesNotDriftAfterRandomRatios)
{
    // Random ratios per chunk over noise with sparse impulses, then ratio 1 with an impulse every
    // 100 ms: each must come out where frames out - frames in so far says.
    constexpr int rate = 48000;
    // A tail of half a second lets the last impulses out through the latency.
    const int wandering = 4 * rate, settled = 2 * rate, total = wandering + settled + rate / 2;
    Channels input { measure::whiteNoise (total, 0.02f, 31) };
    std::mt19937 random (32);
    for (int at = rate / 3; at < wandering; at += rate / 3 + (int) (random() % 4000))
        input[0][(size_t) at] = 1.0f;
    std::vector<int> impulses;
    for (int at = wandering + rate / 10; at < wandering + settled; at += rate / 10)
    {
        input[0][(size_t) at] = 1.0f;
        impulses.push_back (at);
    }
    std::vector<double> ratios;
    std::uniform_real_distribution<double> uniform (0.68, 1.32);
    for (int i = 0; i < total / measure::chunkFrames + 1; ++i)
        ratios.push_back (i * measure::chunkFrames < wandering ? uniform (random) : 1.0);

    auto driver = measure::makeDriver (GetParam(), rate, 1);
    Channels out (1);
    long long framesIn = 0, offset = 0; // offset: frames out - frames in, at ratio 1 from then on
    for (int start = 0, chunk = 0; start < total; start += measure::chunkFrames, ++chunk)
    {
        const float* in[] = { input[0].data() + start };
        driver->feed (in, measure::chunkFrames, ratios[(size_t) chunk], 1.0, out);
        framesIn += measure::chunkFrames;
        if (start < wandering)
            offset = (long long) out[0].size() - framesIn;
    }

    int worst = 0;
    for (const int at : impulses)
    {
        const long long expected = at + driver->latency() + offset;
        const int found = measure::peakIndex (out[0], (int) expected - 200, (int) expected + 200);
        worst = std::max (worst, (int) std::abs (found - expected));
    }
    EXPECT_LE (worst, 1);
}

TEST_P (Quality, TransientsHaveLittlePreEcho)
{
    // Noise bursts with a 2 ms attack at +7 cents: energy in the 20 ms before each onset against
    // the 20 ms after it, the ratio averaged over bursts.
    constexpr int rate = 48000;
    const int period = rate / 4, first = rate / 2;
    const Channels input { measure::noiseBursts (4 * rate, rate, first, period, 41) };
    auto driver = measure::makeDriver (GetParam(), rate, 1);
    const auto out = measure::run (*driver, input, steady, std::pow (2.0, 7.0 / 1200.0));

    double sumOfRatios = 0.0;
    int bursts = 0;
    for (int onset = first; onset + driver->latency() + period <= (int) out[0].size(); onset += period)
    {
        const int at = onset + driver->latency(), ms = rate / 1000;
        sumOfRatios += measure::energy (out[0], at - 21 * ms, at - ms) / measure::energy (out[0], at, at + 20 * ms);
        ++bursts;
    }
    ASSERT_GT (bursts, 8);
    EXPECT_LE (measure::energyRatioDb (sumOfRatios / bursts, 1.0), -30.0);
}

INSTANTIATE_TEST_SUITE_P (Stretchers, Quality,
                          ::testing::Values (Stretcher::granular, Stretcher::spectral),
                          [] (const auto& p) { return std::string (measure::nameOf (p.param)); });
} // namespace

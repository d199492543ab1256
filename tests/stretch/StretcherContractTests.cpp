// Call contracts of both stretchers: output counts, exact latency, aliased inputs, silence and
// overload, determinism (across instances and across the builds of the element-wise loops),
// real-time safety and concurrent use.

#include "measure/Scenarios.h"
#include "measure/Signals.h"
#include "measure/StretchDrivers.h"
#include "stretch/ElementLoops.h"
#include "stretch/GranularStretcher.h"
#include "stretch/SpectralStretcher.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

namespace
{
using namespace tarnqv::stretch;
using measure::Channels;
using measure::Stretcher;

// Requests as the engine makes them: steady, fractional, glide extremes, the 8-frame minimum of
// a one-sample chunk, less than a frame, and two beyond one call's 2048-frame cap.
constexpr double requestTable[] = { 256.0, 300.4, 300.4, 174.08, 337.92, 8.0, 0.3, 2047.6, 3000.0,
                                    256.0, 256.0, 256.0 };
// Far above any level the stretchers give for the noise used here, so a frame that still holds it
// was not written.
constexpr float canary = 12345.0f;
constexpr int canaryFrames = 16;

// Pairs the 8.0 request with a single input frame, the case of a one-sample chunk. The other
// requests go with a full chunk of 256.
int inputFramesFor (double request) { return request == 8.0 ? 1 : 256; }

// pointers refers to the storage of data, which is declared first and so is built first. A copy
// would still point into the original, so pass it by reference.
struct StereoBuffers
{
    explicit StereoBuffers (int frames)
        : data (2, std::vector<float> ((size_t) frames, canary)), pointers { data[0].data(), data[1].data() } {}

    void fill (float value)
    {
        for (auto& ch : data)
            std::fill (ch.begin(), ch.end(), value);
    }

    Channels data;
    float* pointers[2];
};

/** Checks frames [written, written + canaryFrames) of both channels still hold the canary. */
void expectCanaryIntact (const StereoBuffers& out, int written)
{
    // The buffer must hold canaryFrames more frames than were written. A failed ASSERT leaves only
    // this helper, and the calling test goes on.
    for (const auto& ch : out.data)
        for (int i = written; i < written + canaryFrames; ++i)
            ASSERT_EQ (ch[(size_t) i], canary) << "frame " << i << " past the " << written << " written";
}

// The stream pays out the rounded running total minus what it has already written. After 256, the
// two requests of 300.4 bring the total to 556.4 and 856.8, so they give 300 and 301 frames. The
// 0.3 request moves the total from 1376.8 to 1377.1, both of which round to 1377, so it gives
// none.
TEST (StretcherCounts, GranularStreamFollowsTheRunningRequestWithinTheCap)
{
    GranularStretcher stretcher ({ 48000, 48000 }, 2, 0);
    GranularStream stream (stretcher, 256, 2);
    const auto noise = measure::whiteNoise (256, 0.5f, 7);
    const float* in[] = { noise.data(), noise.data() };
    StereoBuffers out (GranularStream::maxOutputFrames + canaryFrames);

    double requested = 0.0;
    long long written = 0;
    for (const double request : requestTable)
    {
        requested += request;
        out.fill (canary);
        const int n = stream.process (in, out.pointers, inputFramesFor (request), request, 1.0);
        const long long due = std::llround (requested) - written;

        // What the cap holds back stays due. With 2048 frames per call, the 3000 request leaves
        // 952 unpaid, and the next request of 256 then gives 1208.
        EXPECT_EQ (n, std::min<long long> (due, GranularStream::maxOutputFrames)) << "request " << request;
        if (due <= GranularStream::maxOutputFrames)
        {
            // Under the cap, rounding may move the count only to a whole number next to the exact
            // amount due.
            EXPECT_GE (n, (long long) std::floor (requested - (double) written)) << request;
            EXPECT_LE (n, (long long) std::ceil (requested - (double) written)) << request;
        }
        for (const auto& ch : out.data)
            for (int i = 0; i < n; ++i)
                ASSERT_NE (ch[(size_t) i], canary) << "frame " << i << " of " << n << " left unwritten";
        expectCanaryIntact (out, std::max (n, 0));
        written += std::max (n, 0);
    }
    // Once the excess has been paid, only the rounding of the total is left, which is at most half
    // a frame.
    EXPECT_LE (std::abs (requested - (double) written), 0.5) << "the capped excess is paid out later";
}

// Here the caller picks the frame count and carries the rounding error into the next request.
// After the 300.4 request the carry is 0.4, so the next one wants 300.8 and asks for 301.
TEST (StretcherCounts, SpectralWritesExactlyTheFramesAskedFor)
{
    SpectralStretcher stretcher (260902);
    ASSERT_TRUE (stretcher.configure (2, 5760, 1440, false));
    const auto noise = measure::whiteNoise (256, 0.5f, 7);
    const float* in[] = { noise.data(), noise.data() };
    StereoBuffers out (3001 + canaryFrames);

    double carry = 0.0;
    for (const double request : requestTable)
    {
        const double wanted = request + carry;
        // At least 8 frames are asked for, even for the 0.3 request. The surplus makes the carry
        // negative, and the following larger request shrinks by it.
        const int k = std::max ((int) std::lround (wanted), 8);
        carry = wanted - k;
        // The requested frames start as NaN and the ones behind them as canary, so one call shows
        // both frames that were missed and frames written too far.
        out.fill (std::nanf (""));
        for (auto& ch : out.data)
            std::fill (ch.begin() + k, ch.end(), canary);

        stretcher.process (in, inputFramesFor (request), out.pointers, k);

        for (const auto& ch : out.data)
            for (int i = 0; i < k; ++i)
                ASSERT_TRUE (std::isfinite (ch[(size_t) i])) << "frame " << i << " of " << k << " left unwritten";
        expectCanaryIntact (out, k);
    }
}

// Shows that a refused configure returns false and leaves the object usable: the last call
// succeeds on the instance that has just refused four others. Before the first success both
// latencies add up to 0.
TEST (StretcherConfiguration, SpectralRefusesWhatItCannotServe)
{
    SpectralStretcher stretcher (1);
    EXPECT_EQ (stretcher.inputLatency() + stretcher.outputLatency(), 0);
    EXPECT_FALSE (stretcher.configure (2, 5760, 1440, true));
    EXPECT_FALSE (stretcher.configure (0, 5760, 1440, false));
    EXPECT_FALSE (stretcher.configure (2, 5760, 0, false));
    EXPECT_FALSE (stretcher.configure (2, 5760, 4000, false));
    EXPECT_TRUE (stretcher.configure (2, 5760, 1440, false));
}

// The latency is fixed in samples within a group of rates and doubles from one group to the next:
// 9728 for 44100 and 48000, 19456 for 88200 and 96000. The static function, a built instance and a
// measured impulse must all agree on it.
TEST (StretcherLatency, GranularDelaysAnImpulseByExactlyItsLatencyAtEveryRate)
{
    struct Case { int rate, latency; };
    for (const auto c : { Case { 22050, 4864 }, Case { 44100, 9728 }, Case { 48000, 9728 },
                          Case { 88200, 19456 }, Case { 96000, 19456 }, Case { 176400, 38912 },
                          Case { 192000, 38912 } })
    {
        EXPECT_EQ (GranularStretcher::latencyFor (c.rate), c.latency) << c.rate;
        EXPECT_EQ (GranularStretcher ({ c.rate, c.rate }, 1, 0).latencySamples(), c.latency) << c.rate;
        EXPECT_EQ (measure::impulseDelay (*measure::makeDriver (Stretcher::granular, c.rate, 1)),
                   c.latency) << c.rate;
    }
}

// The block is 0.12 seconds at each rate listed, for example 5292 samples at 44100 and 5760 at
// 48000.
TEST (StretcherLatency, SpectralDelaysAnImpulseByExactlyOneBlockAtEveryRate)
{
    struct Case { int rate, block; };
    for (const auto c : { Case { 22050, 2646 }, Case { 44100, 5292 }, Case { 48000, 5760 },
                          Case { 96000, 11520 }, Case { 192000, 23040 } })
    {
        auto driver = measure::makeDriver (Stretcher::spectral, c.rate, 1);
        EXPECT_EQ (driver->latency(), c.block) << c.rate;
        EXPECT_EQ (measure::impulseDelay (*driver), c.block) << c.rate;
    }

    // The split between input and output latency may follow the transposition; the sum may not.
    SpectralStretcher stretcher (260902);
    // The total must still be the 5292-sample block whatever transposition is set afterwards.
    ASSERT_TRUE (stretcher.configure (1, 5292, 1323, false));
    for (const float semitones : { 0.0f, 0.022f, -0.022f, 3.0f })
    {
        stretcher.setTransposeSemitones (semitones);
        EXPECT_EQ (stretcher.inputLatency() + stretcher.outputLatency(), 5292) << semitones;
    }
}

/** A glide with pitch changes in both directions, one chunk per entry. */
double glideRatio (int chunk) { return 1.0 + 0.32 * std::sin (chunk * 0.21); }
// The detune swings between 5 and 9 cents, so the factor rises and falls but stays above 1. Chunk
// 0 gets 7 cents, a factor of about 1.00405.
double chunkPitch (int chunk) { return std::pow (2.0, (7.0 + 2.0 * std::sin (chunk * 0.05)) / 1200.0); }

/** Runs a stereo driver chunk by chunk with changing ratio and pitch. */
Channels runVarying (measure::StretchDriver& driver, const Channels& input)
{
    Channels out (input.size());
    std::vector<const float*> in (input.size());
    // Only whole chunks are fed. An input of 48000 frames gives 187 of them, and its last 128
    // frames are not used.
    for (int start = 0, chunk = 0; start + 256 <= (int) input[0].size(); start += 256, ++chunk)
    {
        for (size_t ch = 0; ch < input.size(); ++ch)
            in[ch] = input[ch].data() + start;
        // The ratio stays within 0.68 and 1.32, which for 256 frames means 174.08 to 337.92 output
        // frames, the two glide extremes in requestTable.
        driver.feed (in.data(), 256, glideRatio (chunk), chunkPitch (chunk), out);
    }
    return out;
}

// Each TEST_P on this fixture runs once for the granular and once for the spectral stretcher, so
// it may check only what holds for both.
class BothStretchers : public ::testing::TestWithParam<Stretcher>
{
};

TEST_P (BothStretchers, AliasedMonoInputGivesTheMonoOutputOnEveryChannel)
{
    const int frames = 48000;
    const auto noise = measure::whiteNoise (frames, 0.5f, 11);
    Channels mono { noise };

    auto monoDriver = measure::makeDriver (GetParam(), 48000, 1);
    const auto expected = runVarying (*monoDriver, mono);

    auto stereoDriver = measure::makeDriver (GetParam(), 48000, 2);
    Channels out (2);
    for (int start = 0, chunk = 0; start + 256 <= frames; start += 256, ++chunk)
    {
        // Both channels point at the same memory, which runVarying cannot arrange because it takes
        // a separate vector per channel. The loop therefore repeats its steps, with the same ratio
        // and pitch for each chunk as in the mono run.
        const float* in[] = { noise.data() + start, noise.data() + start };
        stereoDriver->feed (in, 256, glideRatio (chunk), chunkPitch (chunk), out);
    }
    // The driver appends output chunk by chunk, so the lengths are compared first to tell a count
    // error from a sample error.
    ASSERT_EQ (out[0].size(), expected[0].size());
    EXPECT_EQ (out[0], expected[0]);
    EXPECT_EQ (out[1], expected[0]);
}

TEST_P (BothStretchers, APannedSourceKeepsItsBalanceThroughGlidesAndPitch)
{
    // One source, half as loud on the left: every channel gets the same phase rotations, so the
    // left output stays exactly half the right one.
    const int frames = 48000;
    auto right = measure::whiteNoise (frames, 0.3f, 13);
    measure::mixInto (right, measure::pluckedStrings (frames, 48000, 14));
    // left is copied after the strings are mixed in, so the channels differ by the factor 0.5
    // alone.
    auto left = right;
    for (auto& x : left)
        x *= 0.5f;

    auto driver = measure::makeDriver (GetParam(), 48000, 2);
    const auto out = runVarying (*driver, Channels { left, right });
    double error = 0.0, level = 0.0;
    for (size_t i = 0; i < out[0].size(); ++i)
    {
        error += std::pow (out[0][i] - 0.5 * out[1][i], 2.0);
        level += std::pow (0.5 * out[1][i], 2.0);
    }
    // The error energy must be more than 80 dB below the signal. The strict comparison also fails
    // for silent output, where both sides would be 0.
    EXPECT_LT (error, 1.0e-8 * level);
}

TEST_P (BothStretchers, SilenceGivesExactZerosAndFullScaleNoiseStaysFinite)
{
    auto driver = measure::makeDriver (GetParam(), 48000, 2);
    const int loud = 3 * 48000, quiet = 48000;
    Channels input { measure::whiteNoise (loud + quiet, 1.0f, 3), measure::whiteNoise (loud + quiet, 1.0f, 4) };
    for (auto& ch : input)
        std::fill (ch.begin() + loud, ch.end(), 0.0f);

    const auto out = runVarying (*driver, input);
    // Overload may raise the peaks above full scale, but each sample has to stay finite and below
    // 8.
    for (const auto& ch : out)
        for (const float y : ch)
            ASSERT_TRUE (std::isfinite (y) && std::abs (y) < 8.0f);

    // Once the silence has passed through (one latency, then one window for the last grains
    // that still reach back into the noise), every sample is exactly 0.
    auto steady = measure::makeDriver (GetParam(), 48000, 2);
    // The ratio is held at 1.0, so an output frame has the same index as its input frame and the
    // start of the silence can be found by counting. That is not possible for the varying run.
    const auto steadyOut = measure::run (*steady, input, [] (int) { return 1.0; }, 1.0);
    const size_t silentFrom = (size_t) (loud + 2 * steady->latency());
    for (const auto& ch : steadyOut)
        for (size_t i = silentFrom; i < ch.size(); ++i)
            ASSERT_EQ (ch[i], 0.0f) << "frame " << i;
    // The changing ratio blurs where the silence begins in this output, so only its last 2000
    // frames are checked.
    for (const auto& ch : out)
        for (size_t i = ch.size() - 2000; i < ch.size(); ++i)
            ASSERT_EQ (ch[i], 0.0f) << "frame " << i << " after a glide";
}

// Any dependence on uninitialised memory, addresses or state shared between instances could show
// up as a difference here. The bytes are compared, so even the sign of a zero counts.
TEST_P (BothStretchers, TwoInstancesGiveBitIdenticalOutput)
{
    Channels input { measure::whiteNoise (96000, 0.5f, 5), measure::pluckedStrings (96000, 48000, 6) };
    auto a = measure::makeDriver (GetParam(), 48000, 2);
    auto b = measure::makeDriver (GetParam(), 48000, 2);
    const auto outA = runVarying (*a, input);
    const auto outB = runVarying (*b, input);
    ASSERT_EQ (outA[0].size(), outB[0].size());
    for (size_t ch = 0; ch < 2; ++ch)
        EXPECT_EQ (std::memcmp (outA[ch].data(), outB[ch].data(), sizeof (float) * outA[ch].size()), 0);
}

TEST_P (BothStretchers, TheBaselineAndTheAvx2LoopsGiveBitIdenticalOutput)
{
    // Plucked notes in hiss (onsets and restarts), full-scale noise, silence (uncovered and
    // exactly-zero positions) and non-finite samples, through glides and pitch changes.
    const int frames = 3 * 48000;
    Channels input { measure::pluckedStrings (frames, 48000, 21), measure::pluckedStrings (frames, 48000, 22) };
    for (size_t ch = 0; ch < 2; ++ch)
    {
        const auto hiss = measure::whiteNoise (frames, 1.0e-3f, 23 + (std::uint32_t) ch);
        measure::mixInto (input[ch], hiss);
        const auto loud = measure::whiteNoise (24000, 1.0f, 25 + (std::uint32_t) ch);
        // The loud noise replaces the strings from 48000 to 71999, and the silence then fills
        // 72000 to 95999. Strings with hiss remain before and after, so the stretchers meet both
        // edges of each section.
        std::copy (loud.begin(), loud.end(), input[ch].begin() + 48000);
        std::fill (input[ch].begin() + 72000, input[ch].begin() + 96000, 0.0f);
    }
    // Written after the mixing and filling, into the first strings section. The two channels get
    // different bad values one frame apart.
    input[0][30000] = std::numeric_limits<float>::infinity();
    input[1][30001] = std::nanf ("");

    // The choice of loops is a static setting that other tests share. Its destructor undoes it on
    // every way out, including a failed ASSERT or a skip.
    struct RestoreBest
    {
        ~RestoreBest() { ElementLoops::useBaselineOnly (false); }
    } restore;
    // The loops are chosen before the driver is built, so its whole life runs on the baseline
    // build.
    ElementLoops::useBaselineOnly (true);
    ASSERT_FALSE (ElementLoops::usesAvx2());
    auto baseline = measure::makeDriver (GetParam(), 48000, 2);
    const auto expected = runVarying (*baseline, input);
    // The infinity and the NaN in the input must not reach the output. The byte comparison below
    // could not show this, as two identical NaNs would pass it.
    for (const auto& ch : expected)
        for (const float y : ch)
            ASSERT_TRUE (std::isfinite (y));

    ElementLoops::useBaselineOnly (false);
    if (! ElementLoops::usesAvx2())
        GTEST_SKIP() << "this CPU or build has no AVX2 loops";
    // A new driver is needed, since the first one still holds the state of its finished run.
    auto avx2 = measure::makeDriver (GetParam(), 48000, 2);
    const auto out = runVarying (*avx2, input);
    ASSERT_EQ (out[0].size(), expected[0].size());
    for (size_t ch = 0; ch < 2; ++ch)
        EXPECT_EQ (std::memcmp (out[ch].data(), expected[ch].data(), sizeof (float) * out[ch].size()), 0) << ch;
}

TEST_P (BothStretchers, ProcessAllocatesNothing)
{
    if (! tarnqv::test::ScopedAllocationCounter::isActive())
        GTEST_SKIP() << "allocations are not counted in sanitizer builds";

    const auto noise = measure::whiteNoise (256, 0.5f, 9);
    const float* in[] = { noise.data(), noise.data() + 1 };
    // Large enough for the biggest request of 3000 frames, so no buffer has to grow while
    // allocations are counted.
    StereoBuffers out (4096);

    // Both stretchers are built and configured before the counter exists, so their setup may
    // allocate and only the calls in the loop are counted.
    GranularStretcher granular ({ 48000, 48000 }, 2, 0);
    GranularStream stream (granular, 256, 2);
    SpectralStretcher spectral (260902);
    ASSERT_TRUE (spectral.configure (2, 5760, 1440, false));

    // Every round also holds the input still for one call (no input frames), which makes the
    // vocoder measure its frequencies on an extra analysis.
    tarnqv::test::ScopedAllocationCounter counter;
    for (int round = 0; round < 40; ++round)
        for (const double request : requestTable)
        {
            // On even rounds the two 300.4 requests come with no input frames, and on odd rounds
            // they get the usual 256.
            const int frames = request == 300.4 && round % 2 == 0 ? 0 : inputFramesFor (request);
            if (GetParam() == Stretcher::granular)
                stream.process (in, out.pointers, frames, request, chunkPitch (round));
            else
            {
                // The setters are called between process calls inside the counted region, so an
                // allocation made on a pitch change would count as well.
                spectral.setTransposeSemitones (0.02f * (float) (round % 5));
                spectral.setTransposeFactor (1.001f);
                spectral.process (in, frames, out.pointers, std::max ((int) std::lround (request), 8));
            }
        }
    EXPECT_EQ (counter.allocations(), 0);
}

TEST_P (BothStretchers, InstancesBuiltAndRunOnEightThreadsAtOnceAgree)
{
    Channels input { measure::pluckedStrings (24000, 48000, 2), measure::whiteNoise (24000, 0.3f, 3) };
    auto reference = measure::makeDriver (GetParam(), 48000, 2);
    const auto expected = runVarying (*reference, input);

    // The vector has its full size before any thread starts and is not resized later, so the
    // references the threads hold stay valid. Each thread writes only its own element, which needs
    // no lock.
    std::vector<Channels> results (8);
    std::vector<std::thread> threads;
    // The parameter is read here on the test's thread and copied into the lambda, while result
    // refers to an element that outlives the loop.
    for (auto& result : results)
        threads.emplace_back ([&, which = GetParam()]
        {
            // Building a new driver in each round lets construction on one thread overlap with
            // processing on another. Each round overwrites the result, so the last one is
            // compared.
            for (int round = 0; round < 3; ++round)
            {
                auto driver = measure::makeDriver (which, 48000, 2);
                result = runVarying (*driver, input);
            }
        });
    // All threads must be joined before the results are read, and a std::thread destroyed while
    // still joinable would end the program.
    for (auto& t : threads)
        t.join();
    for (const auto& result : results)
        EXPECT_EQ (result, expected);
}

// The name of each stretcher becomes the test's suffix, so nameOf has to return different names
// made of characters that GoogleTest accepts.
INSTANTIATE_TEST_SUITE_P (Stretchers, BothStretchers,
                          ::testing::Values (Stretcher::granular, Stretcher::spectral),
                          [] (const auto& p) { return std::string (measure::nameOf (p.param)); });
} // namespace

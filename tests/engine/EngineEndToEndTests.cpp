#include "EngineHarness.h"
#include "LagMeasure.h"
#include "Analysis.h" // the stretcher measurements' signals and energies
#include "Signals.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <set>

// The engine together with its stretchers: the double must sit exactly where the delay says.

namespace
{
using namespace tarnqv::test;
using tarnqv::doubler::Engine;
using tarnqv::doubler::EngineTestAccess;
using tarnqv::doubler::kDefaultVariationSeed;
using tarnqv::doubler::kVariationSeeds;

TEST (EngineEndToEnd, UniversalDoubleAtConstantDelayIsTheDelayedDry)
{
    // At intensity 0 the delay stays at the base delay, so the double must equal the dry delayed
    // by the engine latency: the stretcher delays by exactly its stated latency.
    for (double rate : { 44100.0, 48000.0 })
        for (int mode : { 1, 2 })
        {
            SCOPED_TRACE (testing::Message() << "mode " << mode << ", " << rate << " Hz");
            const auto input = pluckedStereo (rate, (int) (rate * 2.5));
            Engine mixEngine (rate, 2, mode, 0.0, kDefaultVariationSeed);
            Engine wetEngine (rate, 2, mode, 0.0, kDefaultVariationSeed);
            const auto mix = render (mixEngine, input, 256, { 0.0, 0.0, 1.0, false });
            const auto wet = render (wetEngine, input, 256, { 0.0, 0.0, 1.0, true });

            // Measured once the stretcher has been fed for longer than its whole window.
            const int latency = mixEngine.getLatencySamples();
            const int from = latency + mixEngine.getStretcherLatencySamples(), to = (int) input[0].size();
            const double doubleSnr = snrDb (mix[0], mix[1], from, to);
            EXPECT_GE (doubleSnr, 80.0);
            for (std::size_t ch = 0; ch < 2; ++ch)
                EXPECT_GE (snrDb (delayed (input[ch], latency), wet[ch], from, to), 80.0);
            std::printf ("[ measured ] mode %d at %.0f Hz: double against delayed dry %.1f dB SNR\n", mode, rate,
                         doubleSnr);
        }
}

struct LagCheck
{
    double largestErrorSamples = 0.0;
    int notesMeasured = 0;
    std::size_t distinctDelays = 0;
    double lowestTargetMs = 1.0e9, lowestDelayMs = 1.0e9;
};

/**
    Runs a line of plucked notes through a stereo engine at width 1 and compares, at each note's
    attack, the lag of the double (channel 1) against the dry (channel 0), measured on a 46 ms
    window, with currentDelayMs - baseDelayMs. The stretcher emits a note's attack one stretcher
    latency after taking it in, after the glide toward that note's offset; attacks whose frames
    left the stretcher while the delay still moved are skipped. intensityAt gives the intensity of
    the block starting at a sample.
*/
LagCheck checkLagFollowsDelay (int mode, double timing, double noteSpacingMs, double seconds, int maxLag,
                               const std::function<double (int)>& intensityAt)
{
    const double rate = 44100.0;
    const int length = (int) (rate * seconds), blockSize = 256;
    const auto notes = makePluckedNotes (rate, length, noteSpacingMs, 7u);
    Engine engine (rate, 2, mode, 1.0, kDefaultVariationSeed);
    EngineTestAccess access { engine };

    LagCheck check;
    std::vector<double> delayAfterBlock;
    Channels output (2, std::vector<float> ((std::size_t) length));
    juce::AudioBuffer<float> block (2, blockSize);
    for (int start = 0; start + blockSize <= length; start += blockSize)
    {
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, notes.data() + start, blockSize);
        engine.process (block, intensityAt (start), timing, 1.0, false);
        for (int ch = 0; ch < 2; ++ch)
            std::copy (block.getReadPointer (ch), block.getReadPointer (ch) + blockSize,
                       output[(std::size_t) ch].data() + start);
        delayAfterBlock.push_back (access.currentDelayMs());
        check.lowestTargetMs = std::min (check.lowestTargetMs, access.targetDelayMs());
        check.lowestDelayMs = std::min (check.lowestDelayMs, access.currentDelayMs());
    }

    const auto window = (int) std::lround (0.046 * rate), lead = (int) (0.01 * rate), taper = 1024;
    std::set<double> delays;
    for (const int noteStart : pluckedNoteStarts (rate, length, noteSpacingMs))
    {
        const int emitted = noteStart + engine.getStretcherLatencySamples();
        const int firstBlock = (emitted - window - 4 * blockSize) / blockSize;
        const int lastBlock = (emitted + window + 4 * blockSize) / blockSize;
        const int position = noteStart + engine.getLatencySamples() - lead;
        if (firstBlock < 0 || lastBlock >= (int) delayAfterBlock.size()
            || position + window + maxLag + taper >= (int) delayAfterBlock.size() * blockSize)
            continue;

        const double delay = delayAfterBlock[(std::size_t) firstBlock];
        bool still = true;
        for (int b = firstBlock; b <= lastBlock; ++b)
            still = still && delayAfterBlock[(std::size_t) b] == delay;
        if (! still)
            continue;

        const double expected = (delay - engine.getBaseDelayMs()) * rate / 1000.0;
        const double lag = measureLag (output[0].data(), output[1].data(), position, window, maxLag, rate, taper);
        check.largestErrorSamples = std::max (check.largestErrorSamples, std::abs (lag - expected));
        ++check.notesMeasured;
        delays.insert (delay);
    }
    check.distinctDelays = delays.size();
    return check;
}

TEST (EngineEndToEnd, ElectricDoubleLagsTheDryByTheDelayOffset)
{
    const auto check = checkLagFollowsDelay (0, 0.0, 600.0, 15.0, 2048, [] (int) { return 1.0; });
    std::printf ("[ measured ] ELECTRIC DI: %d notes at %zu delays, largest lag error %.2f samples\n",
                 check.notesMeasured, check.distinctDelays, check.largestErrorSamples);
    EXPECT_GE (check.distinctDelays, 12u);
    EXPECT_LE (check.largestErrorSamples, 2.0);
}

TEST (EngineEndToEnd, DoubleIsBackOnTimeAfterTheTargetDipsBelowZero)
{
    // At timing +1 the universal offsets reach -150 ms against the 115 ms base: the target goes
    // below 0 and the delay stops at 0. Intensity 0 then holds the delay at the base delay, where
    // the double must again sit right on the dry.
    const double seconds = 36.0, quietFrom = 30.0;
    for (int mode : { 1, 2 })
    {
        SCOPED_TRACE (testing::Message() << "mode " << mode);
        const auto check = checkLagFollowsDelay (mode, 1.0, 600.0, seconds, 8192, [=] (int sample)
                                                 { return sample < quietFrom * 44100.0 ? 1.0 : 0.0; });
        std::printf ("[ measured ] mode %d through dips to %.1f ms: %d notes at %zu delays, largest lag "
                     "error %.2f samples\n",
                     mode, check.lowestTargetMs, check.notesMeasured, check.distinctDelays, check.largestErrorSamples);
        EXPECT_LT (check.lowestTargetMs, 0.0);
        EXPECT_EQ (check.lowestDelayMs, 0.0);
        EXPECT_GE (check.notesMeasured, 8);
        EXPECT_LE (check.largestErrorSamples, 2.0);
    }
}

namespace measure = tarnqv::stretch::measure;

struct AttackCheck
{
    double preEchoDb = 0.0; // of the mean energy ratio over the bursts, as the stretchers' figure
    double worstPreEchoDb = -1.0e9;
    double riseMs = 0.0, longestRiseMs = 0.0; // median and longest over the bursts
    int bursts = 0, duringGlides = 0;
};

/** 10 % to 90 % rise time in ms of the 1 ms RMS envelope of x around an attack at `at`, against
    the envelope's peak over the 20 ms that follow, from 20 ms before the attack on. */
double riseTimeMs (const std::vector<float>& x, int at, double rate)
{
    const int window = (int) (rate / 1000.0), step = window / 4;
    std::vector<double> envelope;
    for (int i = at - 20 * window; i < at + 20 * window; i += step)
        envelope.push_back (std::sqrt (measure::energy (x, i, i + window) / window));
    const double peak = *std::max_element (envelope.begin(), envelope.end());
    const auto firstAbove = [&] (double level)
    { return (int) (std::find_if (envelope.begin(), envelope.end(), [=] (double e) { return e >= level; }) - envelope.begin()); };
    return (firstAbove (0.9 * peak) - firstAbove (0.1 * peak)) * step * 1000.0 / rate;
}

/**
    Noise bursts 300 to 450 ms apart (a 2 ms attack, a 50 ms decay) through a mono engine, wet
    only: each burst moves the target delay, so the stretcher mostly takes the burst's attack in
    while the double glides. Each attack is located through the stretcher's time map: the frames
    each 256-sample block wrote to the ring, whose frame at index i is read out at output sample
    i (the ring never runs empty here). Pre-echo: the energy in [attack - 21 ms, attack - 1 ms]
    over that in [attack, attack + 20 ms]; rise: riseTimeMs.
*/
AttackCheck checkAttacksDuringGlides (int mode, std::uint32_t seed)
{
    const double rate = 48000.0;
    const int length = (int) (rate * 9.0), blockSize = 256, ms = 48;
    std::vector<int> onsets;
    for (int at = 12000, i = 0; at < length - (int) rate; at += 14400 + (i++ * 3911) % 7200)
        onsets.push_back (at);
    const auto input = measure::noiseBursts (length, rate, onsets, 47);
    Engine engine (rate, 1, mode, 1.0, seed);
    EngineTestAccess access { engine };

    // Ring index of the first frame each block wrote (unwrapped), and whether the block glided.
    std::vector<std::int64_t> written { access.wetWriteIndex() };
    std::vector<bool> gliding;
    std::vector<float> output ((std::size_t) length);
    juce::AudioBuffer<float> block (1, blockSize);
    for (int start = 0; start + blockSize <= length; start += blockSize)
    {
        block.copyFrom (0, 0, input.data() + start, blockSize);
        const double before = access.currentDelayMs();
        engine.process (block, 1.0, 0.0, 1.0, true);
        std::copy (block.getReadPointer (0), block.getReadPointer (0) + blockSize, output.data() + start);
        const auto step = (access.wetWriteIndex() - written.back()) & (EngineTestAccess::ringSize - 1);
        written.push_back (written.back() + step);
        gliding.push_back (access.currentDelayMs() != before);
    }

    // Input frame p leaves the stretcher at the output time that its map gives input frame p +
    // the input latency, plus the output latency.
    const int outputLatency = access.stretcherOutputLatency();
    const int inputLatency = engine.getStretcherLatencySamples() - outputLatency;
    AttackCheck check;
    double sum = 0.0;
    std::vector<double> rises;
    for (std::size_t b = 1; b < onsets.size(); ++b)
    {
        const double x = onsets[b] + inputLatency;
        const auto chunk = (std::size_t) (x / blockSize);
        if (chunk + 1 >= written.size())
            break;
        const double frames = (double) (written[chunk + 1] - written[chunk]);
        const auto at = (int) std::lround ((double) written[chunk] + (x - (double) (chunk * blockSize)) * frames / blockSize
                                           + outputLatency);
        if (at + 20 * ms > length)
            break;
        const double ratio = measure::energy (output, at - 21 * ms, at - ms)
                             / measure::energy (output, at, at + 20 * ms);
        sum += ratio;
        check.worstPreEchoDb = std::max (check.worstPreEchoDb, measure::energyRatioDb (ratio, 1.0));
        rises.push_back (riseTimeMs (output, at, rate));
        ++check.bursts;
        check.duringGlides += gliding[chunk] ? 1 : 0;
    }
    std::sort (rises.begin(), rises.end());
    check.riseMs = rises[rises.size() / 2];
    check.longestRiseMs = rises.back();
    check.preEchoDb = measure::energyRatioDb (sum / check.bursts, 1.0);
    return check;
}

TEST (EngineEndToEnd, AnAttackTakenInDuringAGlideKeepsItsEdge)
{
    // "ELECTRIC DI" glides too briefly for its stretcher to take an attack in while it glides.
    struct Case { int mode; std::size_t variation; };
    for (const auto c : { Case { 1, 1 }, Case { 2, 1 }, Case { 2, 0 } })
    {
        SCOPED_TRACE (testing::Message() << "mode " << c.mode << ", variation " << c.variation);
        const auto check = checkAttacksDuringGlides (c.mode, kVariationSeeds[c.variation]);
        std::printf ("[ measured ] mode %d, variation %zu: %d bursts (%d during glides), pre-echo %.2f dB, worst "
                     "%.2f dB, rise %.2f ms, longest %.2f ms\n",
                     c.mode, c.variation, check.bursts, check.duringGlides, check.preEchoDb, check.worstPreEchoDb,
                     check.riseMs, check.longestRiseMs);
        EXPECT_GE (check.duringGlides, 8);
        EXPECT_LE (check.preEchoDb, -40.0);
        EXPECT_LE (check.longestRiseMs, 5.0);
    }
}

TEST (EngineEndToEnd, ProcessDoesNotAllocateWith256SampleBlocks)
{
    if (! ScopedAllocationCounter::isActive())
        GTEST_SKIP() << "allocations are not counted in sanitizer builds";

    const double rate = 48000.0;
    for (int channels : { 1, 2 })
        for (int mode : { 0, 1, 2 })
        {
            SCOPED_TRACE (testing::Message() << "mode " << mode << ", " << channels << " channels");
            const auto input = pluckedStereo (rate, (int) rate * 2, 250.0);
            Engine engine (rate, channels, mode, 1.0, kVariationSeeds[1]);
            juce::AudioBuffer<float> block (channels, 256);
            std::int64_t allocations = 0;
            for (int start = 0; start + 256 <= (int) input[0].size(); start += 256)
            {
                for (int ch = 0; ch < channels; ++ch)
                    block.copyFrom (ch, 0, input[(std::size_t) ch].data() + start, 256);
                const ScopedAllocationCounter counter;
                engine.process (block, 1.0, 0.5, 0.5, false);
                allocations += counter.allocations();
            }
            EXPECT_EQ (allocations, 0);
        }
}
} // namespace

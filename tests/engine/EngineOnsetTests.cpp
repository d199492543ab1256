/*
 * Checks the path from audio to delay offset one stage at a time, through EngineTestAccess.
 * Detector tests feed audio in and watch two positions: lastDetectedOnset moves for an onset
 * handed on, lastAcceptedOnset only for one the timing model also kept. Model tests bypass the
 * detector: they set the previous state, inject the normal draws and call onOnset() directly, so
 * the expected offset can be worked out by hand. Mode 0 runs the electric model, modes 1 and 2 the
 * universal one. Engines carry state from onset to onset, so cases that must not affect each other
 * get their own.
 */
#include "EngineHarness.h"
#include "support/OnsetFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace
{
using namespace tarnqv::test;
using tarnqv::doubler::Engine;
using tarnqv::doubler::EngineTestAccess;
using tarnqv::doubler::kDefaultVariationSeed;
using tarnqv::doubler::kVariationSeeds;

constexpr double rate = 44100.0;

// The amplitude is the burst's peak limit, since it scales noise drawn from -1 to 1. A start that
// is a multiple of 64 puts the burst at the first sample of a detector frame.
struct Burst
{
    int start;
    float amplitude;
};

/** A mono buffer of silence with bursts of noise, 192 samples each. */
juce::AudioBuffer<float> bursts (int length, std::initializer_list<Burst> list)
{
    juce::AudioBuffer<float> buffer (1, length);
    buffer.clear();
    // The fixed seed makes every run identical. The generator runs on from burst to burst, so
    // bursts differ in their noise as well as in level.
    std::mt19937 rng (5u);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    // A burst spans three 64-sample frames, and one that would run past the end of the buffer is
    // cut off there.
    for (const auto& burst : list)
        for (int i = burst.start; i < std::min (length, burst.start + 192); ++i)
            buffer.setSample (0, i, burst.amplitude * noise (rng));
    return buffer;
}

TEST (OnsetDetector, SilenceFindsNothingAndTheThresholdSettlesAtItsFloor)
{
    // Silence, and a loud signal with no source channels, which the detector hears as silence.
    juce::AudioBuffer<float> loud (1, (int) rate * 5);
    for (int i = 0; i < loud.getNumSamples(); ++i)
        loud.setSample (0, i, (float) std::sin (i * 0.1));
    juce::AudioBuffer<float> silence (1, (int) rate * 5);
    silence.clear();

    // The number beside each buffer is the count of source channels passed to the detector; with
    // 0, the loud sine must leave the same state as real silence.
    for (auto [buffer, channels] : { std::pair { &silence, 1 }, std::pair { &loud, 0 } })
    {
        Engine engine (rate, 1, 1, 1.0, kDefaultVariationSeed);
        EngineTestAccess access { engine };
        EXPECT_TRUE (detectOnsets (access, *buffer, channels).empty());
        // Both levels must sit exactly on the value that silence gives. A finite floor keeps the
        // logarithm of zero energy out of the later rise calculations.
        EXPECT_EQ (access.fullLevelDb(), -180.0);
        EXPECT_EQ (access.highLevelDb(), -180.0);
        // After five seconds the running mean and deviation have decayed to almost nothing, so the
        // threshold of exactly 1 checked below can only come from its lower limit.
        EXPECT_LT (access.thresholdMean(), 1.0e-6);
        EXPECT_LT (access.thresholdDeviation(), 1.0e-6);
        EXPECT_EQ (access.threshold(), 1.0);
    }
}

TEST (OnsetDetector, StepFromSilenceIsReportedOneFrameLateAtTheNextFrame)
{
    // The step lands inside frame 10 (samples 640..703); its rise peaks there and is confirmed by
    // frame 11, whose first sample is the onset position.
    const int step = 657;
    juce::AudioBuffer<float> buffer (1, 4096);
    buffer.clear();
    // The sine's phase counts from sample 0, not from the step, so the tone starts in mid-cycle
    // with a jump to about -0.3 instead of rising from zero.
    for (int i = step; i < buffer.getNumSamples(); ++i)
        buffer.setSample (0, i, 0.5f * (float) std::sin (2.0 * M_PI * 1000.0 * i / rate));

    Engine engine (rate, 1, 1, 1.0, kDefaultVariationSeed);
    EngineTestAccess access { engine };
    const auto found = detectOnsets (access, buffer);
    ASSERT_EQ (found.size(), 1u);
    // Frame 11 covers samples 704 to 767, so the reported position is 47 samples (1.1 ms) after
    // the true step at 657, and the onset is known only once sample 767 has been analysed.
    EXPECT_EQ (found[0].position, 704);
    EXPECT_EQ (found[0].foundAfterSample, 767);
    EXPECT_EQ (access.lastAcceptedOnset(), 704);
}

TEST (OnsetDetector, MinimumGapCountsFromTheLastOnsetHandedOnEvenIfIgnored)
{
    // A kept; B 33.4 ms later is handed on (gap >= 32 ms) but ignored by the model (< 35 ms);
    // C 20.3 ms after B is within the gap of B and is not handed on, although 53.7 ms after A;
    // D 29 ms after C is 49.3 ms after B and is kept. Each burst is 14 dB louder than the one
    // before, so it rises above the recent levels it follows within its first frame.
    const int a = 1280, b = a + 1472, c = b + 896, d = c + 1280;
    const auto buffer = bursts (8192, { { a, 0.006f }, { b, 0.03f }, { c, 0.15f }, { d, 0.75f } });
    Engine engine (rate, 1, 1, 1.0, kDefaultVariationSeed);
    EngineTestAccess access { engine };

    std::vector<std::int64_t> accepted;
    // The length is 128 whole frames, so each call completes exactly one frame and no onset can
    // hide behind another between two looks at the position.
    for (int start = 0; start < buffer.getNumSamples(); start += 64)
    {
        const auto before = access.lastAcceptedOnset();
        access.analyse (buffer, start, 64, 1);
        if (access.lastAcceptedOnset() != before)
            accepted.push_back (access.lastAcceptedOnset());
    }
    EXPECT_EQ (accepted, (std::vector<std::int64_t> { a + 64, d + 64 }));

    // The first pass sees only what the model kept. A second, new engine hears the same buffer
    // while lastDetectedOnset is watched, which also shows B; reusing the first engine would carry
    // its levels and last onset over.
    Engine replay (rate, 1, 1, 1.0, kDefaultVariationSeed);
    EngineTestAccess replayAccess { replay };
    std::vector<std::int64_t> handedOn;
    for (auto detection : detectOnsets (replayAccess, buffer))
        handedOn.push_back (detection.position);
    EXPECT_EQ (handedOn, (std::vector<std::int64_t> { a + 64, b + 64, d + 64 }));
}

TEST (OnsetDetector, HeldNotesAcrossThePitchRangeGiveNoOnsetAfterTheAttack)
{
    // Up to a few hundred Hz the level of these notes ripples by several dB from frame to frame
    // (the 8 ms window holds no whole number of periods); only the attack is a note. Measured
    // against the previous frame alone, that ripple reads as a stream of onsets.
    using onsets::HeldKind;
    // The low notes are the hard ones: at 31 Hz a period lasts 32 ms, so the 8 ms window sees only
    // a quarter of it and its level follows the waveform itself.
    const struct { HeldKind kind; double hz, sampleRate; } cases[] = {
        { HeldKind::sawtooth, 31, 48000 },  { HeldKind::vowel, 31, 44100 },    { HeldKind::plucked, 41, 96000 },
        { HeldKind::sawtooth, 82, 44100 },  { HeldKind::vowel, 110, 96000 },   { HeldKind::plucked, 147, 48000 },
        { HeldKind::sawtooth, 262, 96000 }, { HeldKind::vowel, 196, 48000 },   { HeldKind::plucked, 196, 44100 },
        { HeldKind::sawtooth, 880, 44100 }, { HeldKind::vowel, 660, 48000 },
    };
    for (const auto& c : cases)
    {
        const auto fixture = onsets::heldNote (c.kind, c.hz, c.sampleRate);
        SCOPED_TRACE (fixture.name + " at " + std::to_string ((int) c.sampleRate) + " Hz");
        const auto found = onsets::score (onsetPositions (fixture.samples, c.sampleRate), fixture.starts, c.sampleRate);
        EXPECT_EQ (found.matched, 1);
        EXPECT_EQ (found.extra(), 0);

        // The counter-check: with rises measured against the previous frame alone, the same note
        // must give at least three false onsets. This proves that the fixture really ripples and
        // that the pass above is not down to an easy signal. The 660 and 880 Hz notes are left
        // out, as several periods fit in the window.
        if (c.hz <= 262)
        {
            const auto previousFrame = onsets::score (onsetPositions (fixture.samples, c.sampleRate, true),
                                                      fixture.starts, c.sampleRate);
            EXPECT_GE (previousFrame.extra(), 3);
        }
    }
}

TEST (OnsetDetector, FindsEveryNoteOfADetachedRiffWithin10Ms)
{
    // 24 plucked notes from 82 to 660 Hz, five of them repeating the note before at equal level.
    for (double sampleRate : { 44100.0, 48000.0 })
    {
        SCOPED_TRACE (sampleRate);
        const auto riff = onsets::pluckedRiff (sampleRate);
        const auto found = onsets::score (onsetPositions (riff.samples, sampleRate), riff.starts, sampleRate);
        // Both counts are needed: the matches show that no note is missed, repeated ones included,
        // and the zero extras show that none is reported twice.
        EXPECT_EQ (found.matched, (int) riff.starts.size());
        EXPECT_EQ (found.extra(), 0);
        EXPECT_LT (found.meanAbsErrorMs, 3.0);
    }
}

TEST (OnsetDetector, FramesRunOnAcrossChunkAndBlockBoundaries)
{
    // The same input analysed in odd pieces finds the same onsets at the same positions.
    const auto input = makePluckedNotes (rate, (int) rate * 3, 300.0, 3u);
    juce::AudioBuffer<float> buffer (1, (int) input.size());
    buffer.copyFrom (0, 0, input.data(), (int) input.size());

    // Looking once per piece is enough: the longest piece used, 256 samples, lasts 5.8 ms, far
    // less than the 32 ms minimum gap, so a piece cannot hand on two onsets.
    auto onsetsWithPieces = [&] (int piece)
    {
        Engine engine (rate, 1, 1, 1.0, kDefaultVariationSeed);
        EngineTestAccess access { engine };
        std::vector<std::int64_t> positions;
        for (int start = 0; start < buffer.getNumSamples(); start += piece)
        {
            const auto before = access.lastDetectedOnset();
            access.analyse (buffer, start, std::min (piece, buffer.getNumSamples() - start), 1);
            if (access.lastDetectedOnset() != before)
                positions.push_back (access.lastDetectedOnset());
        }
        return positions;
    };
    const auto reference = onsetsWithPieces (64);
    // Guards the comparisons below, which would also pass if every run found nothing.
    EXPECT_GE (reference.size(), 7u);
    // 37 does not divide 64, so frames straddle the calls and the detector must keep a partly
    // filled frame between them; 256 puts four frames into one call.
    EXPECT_EQ (onsetsWithPieces (37), reference);
    EXPECT_EQ (onsetsWithPieces (256), reference);
}

TEST (OnsetDetector, RecoversFromBadInputSamples)
{
    // Bad samples (one huge, or non-finite ones) inside loud notes, then notes 20 dB quieter: the
    // output stays finite and the detector still finds the quiet notes.
    const double nan = std::nan ("");
    for (double bad : { 1.0e12, nan, HUGE_VAL, -HUGE_VAL })
    {
        SCOPED_TRACE (testing::Message() << "bad sample " << bad);
        // The bad samples start at 0.4 s and the quiet notes at 1 s, which leaves the detector
        // about 0.6 s to recover.
        const int badAt = 17640, notesFrom = 44100;
        auto notes = makePluckedNotes (rate, (int) rate * 4, 450.0, 9u);
        for (std::size_t i = notesFrom; i < notes.size(); ++i)
            notes[i] *= 0.1f;
        // One huge value is enough, while the non-finite kinds come three times, 100 samples
        // apart, which puts them in different 64-sample frames.
        for (int i = 0; i < (std::isfinite (bad) ? 1 : 3); ++i)
            notes[(std::size_t) (badAt + 100 * i)] = (float) bad;

        for (int mode : { 0, 1, 2 })
        {
            SCOPED_TRACE (testing::Message() << "mode " << mode);
            Engine engine (rate, 2, mode, 1.0, kDefaultVariationSeed);
            EngineTestAccess access { engine };
            int onsetsAfterBadSamples = 0;
            const auto out = render (engine, { notes, notes }, 256, {},
                                     [&, last = access.lastDetectedOnset()] (int) mutable
                                     {
                                         // This runs before each block and so sees the onsets of
                                         // the blocks already processed. Only positions after
                                         // notesFrom count, so that loud notes or the bad samples
                                         // themselves cannot make up the number.
                                         if (access.lastDetectedOnset() != last && access.lastDetectedOnset() > notesFrom)
                                             ++onsetsAfterBadSamples;
                                         last = access.lastDetectedOnset();
                                     });
            EXPECT_GE (onsetsAfterBadSamples, 5);
            bool finite = true;
            for (const auto& channel : out)
                for (float v : channel)
                    finite = finite && std::isfinite (v);
            EXPECT_TRUE (finite);
            EXPECT_TRUE (std::isfinite (access.currentDelayMs()));
        }
    }
}

// Universal model ------------------------------------------------------------------------------

struct OnsetCase
{
    const char* what;
    // The state before the onset: the previous offset, the interval since the last kept onset and
    // the timing control. ioiMs has no effect when keptBefore is false, since there is then no
    // onset to measure from.
    double prevMs, ioiMs, timing;
    bool keptBefore;
    // n is the one normal draw injected for the case; the other three values go to onOnset() as
    // the detector would pass them.
    double n, detection, threshold, prominence;
    bool kept;
    double expectedMs;
};

// Puts the engine into the case's state, hands it one onset and checks the new offset, whether the
// onset was kept and whether the draw was used. The engine must be past any onset that its model
// skips.
void runModelCase (Engine& engine, const OnsetCase& c)
{
    SCOPED_TRACE (c.what);
    EngineTestAccess access { engine };
    const std::int64_t position = 100000;
    access.onsetOffsetMs() = c.prevMs;
    access.timing() = c.timing;
    // The interval is set by placing the last kept onset that far back, rounded to whole samples:
    // 40 ms is exactly 1764 samples, while 5 ms becomes 221.
    access.lastAcceptedOnset() = c.keptBefore ? position - (std::int64_t) std::lround (c.ioiMs * rate / 1000.0)
                                              : EngineTestAccess::noOnset;
    const auto lastAccepted = access.lastAcceptedOnset();
    const std::vector<double> draws { c.n };
    access.injectNormals (draws);

    access.onOnset (position, c.detection, c.threshold, c.prominence);

    EXPECT_NEAR (access.onsetOffsetMs(), c.expectedMs, 1.0e-9);
    EXPECT_EQ (access.lastAcceptedOnset(), c.kept ? position : lastAccepted);
    // An ignored onset must not use up a draw, or weak onsets would shift the random sequence of
    // all the notes after them.
    EXPECT_EQ (access.injectedNormalsLeft(), c.kept ? 0 : 1);
    access.injectNormals ({});
}

TEST (UniversalModel, OffsetsFollowTheWorkedCases)
{
    // u is the interval's place between 55 and 220 ms, (ioi - 55) / 165, and the step limits vary
    // with it. At 60 ms u is 0.03, so the largest step is 24u + 36 = 36.7 ms. From -10 ms that
    // would land at 26.7 ms, on the other side of the beat, so the expected offset is -26.7 ms.
    const double u100 = 45.0 / 165.0, u80 = 25.0 / 165.0, u200 = 145.0 / 165.0, u60 = 5.0 / 165.0;
    const OnsetCase cases[] = {
        { "first onset", 0, 0, 0, false, 0.1, 9, 1, 5, true, 9.0 },
        { "first onset, raised to the least offset 8", 0, 0, 0, false, 0.0, 9, 1, 5, true, 8.0 },
        { "first onset, limited to 150 at timing +1", 0, 0, 1, false, -10.0, 9, 1, 5, true, -150.0 },
        { "first onset, limited to 110 x 0.65 at timing -1", 0, 0, -1, false, -10.0, 9, 1, 5, true, -71.5 },
        { "weak onset 40 ms on: ignored", 5, 40, 0, true, 0.5, 1.2, 1, 1.0, false, 5.0 },
        { "30 ms on: ignored however strong", 5, 30, 0, true, 0.5, 50, 1, 40, false, 5.0 },
        { "40 ms on, weak prominence but strong detection", 5, 40, 0, true, 0.5, 1.4, 1, 1.0, true, 17.0 },
        { "100 ms: step raised to K", 0, 100, 0, true, 0.01, 9, 1, 5, true, 4.0 * u100 + 12.0 },
        { "100 ms: step limited to J", 0, 100, 0, true, 10.0, 9, 1, 5, true, 24.0 * u100 + 36.0 },
        { "80 ms: raised to K, then keeps the sign of prev", 5, 80, 0, true, -2.0 / (12.0 * u80 + 24.0), 9, 1, 5,
          true, 14.0 - 6.0 * u80 },
        { "200 ms: new phrase pulled toward prev, raised to L", 20, 200, 0, true, 0.0, 9, 1, 5, true,
          14.0 - 6.0 * u200 },
        { "60 ms: the offset keeps its side of the beat", -10, 60, 0, true, 10.0, 9, 1, 5, true,
          -(-10.0 + 24.0 * u60 + 36.0) },
    };
    for (const auto& c : cases)
    {
        Engine engine (rate, 1, 1, 1.0, kDefaultVariationSeed);
        runModelCase (engine, c);
    }
}

TEST (UniversalModel, KeptOnsetSetsTheTargetWithTheJitterOfAnActiveVariation)
{
    Engine engine (rate, 1, 2, 1.0, kVariationSeeds[4]); // centre +3 ms
    EngineTestAccess access { engine };
    // Draws this large run into the jitter limit on either side, so the jitter is exactly 0.6 or
    // -0.6 ms and the targets are 127.6 and 126.4 ms.
    for (double jitterDraw : { 100.0, -100.0 })
    {
        const std::vector<double> draws { 0.1, jitterDraw }; // offset 9 ms, then the jitter
        // Makes each pass a first onset again from offset 0; otherwise the second pass would step
        // on from the 9 ms left by the first.
        access.lastAcceptedOnset() = EngineTestAccess::noOnset;
        access.onsetOffsetMs() = 0.0;
        access.injectNormals (draws);
        access.onOnset (100000, 9, 1, 5);
        const double jitter = jitterDraw > 0 ? 0.6 : -0.6;
        EXPECT_EQ (access.timingJitterMs(), jitter);
        EXPECT_NEAR (access.targetDelayMs(), 115.0 + 9.0 + jitter + 3.0, 1.0e-12);
        // 115 ms base plus the variation's 3 ms centre. onOnset() moves only the target, and no
        // audio is processed here, so the current delay stays where it started.
        EXPECT_EQ (access.currentDelayMs(), 118.0); // reached through the glide only
    }
}

// Electric model -------------------------------------------------------------------------------

TEST (ElectricModel, FirstOnsetOnlyStartsTheIntervalClock)
{
    Engine engine (rate, 1, 0, 1.0, kVariationSeeds[1]);
    EngineTestAccess access { engine };
    const double offset = access.onsetOffsetMs(), target = access.targetDelayMs();
    const std::vector<double> draws { 3.0, 3.0 };
    access.injectNormals (draws);
    access.onOnset (5000, 9, 1, 5);
    EXPECT_FALSE (access.skipFirstOnset());
    EXPECT_EQ (access.lastAcceptedOnset(), 5000);
    EXPECT_EQ (access.onsetOffsetMs(), offset);
    EXPECT_EQ (access.targetDelayMs(), target);
    // Both draws are still there, so the skipped onset took neither an offset nor a jitter from
    // the random sequence.
    EXPECT_EQ (access.injectedNormalsLeft(), 2);
}

TEST (ElectricModel, OffsetsFollowTheWorkedCases)
{
    // The mean keeps 28.4 % of the previous offset's distance from 10.84 ms: from 16.27 ms it is
    // 12.38 ms. That is a step of -3.89 ms, within the 18 ms limit, so a draw of 0 lands right on
    // it.
    const double mean1627 = (16.27 - 10.84) * 0.284 + 10.84;
    const OnsetCase cases[] = {
        { "drawn around the pulled mean", 16.27, 500, 0, true, 0.0, 9, 1, 5, true, mean1627 },
        { "step limited to 18 ms", 16.27, 500, 0, true, 5.0, 9, 1, 5, true, 34.27 },
        { "step limited to 26 ms at timing +1", 0, 500, 1, true, 5.0, 9, 1, 5, true, 26.0 },
        { "upper bound", 30, 500, 1, true, 5.0, 9, 1, 5, true, 41.612866185 },
        { "lower bound", -15, 500, 0, true, -5.0, 9, 1, 5, true, -20.866213152 },
        { "short interval at timing -1: step 2 ms", 0, 5, -1, true, -5.0, 9, 1, 5, true, -2.0 },
        { "never ignored", 0, 1, 0, true, 0.0, 0.1, 1, 0.6, true, 3.0 },
    };
    for (const auto& c : cases)
    {
        Engine engine (rate, 1, 0, 1.0, kDefaultVariationSeed);
        EngineTestAccess access { engine };
        // Without this call the case's own onset would be the skipped one, leaving the offset
        // unchanged and the draw unused.
        access.onOnset (1, 9, 1, 5); // the skipped first onset
        runModelCase (engine, c);
    }
}

TEST (TimingModels, OffsetsAndJitterStayInRangeOverLongRandomRuns)
{
    // Real draws, random intervals, strengths and timing: electric offsets never step more than
    // 26 ms and stay within their bounds; the jitter of a variation stays within 0.6 ms.
    for (int mode : { 0, 1 })
    {
        SCOPED_TRACE (testing::Message() << "mode " << mode);
        // Mode 0 runs with variation 5 and mode 1 with variation 4, so the jitter is active in
        // both.
        Engine engine (rate, 1, mode, 2.0, kVariationSeeds[(std::size_t) (5 - mode)]);
        EngineTestAccess access { engine };
        std::mt19937 rng (17u);
        std::uniform_real_distribution<double> ioiMs (1.0, 2000.0), timing (-1.0, 1.0), strength (0.0, 3.0);
        std::int64_t position = 1000;
        double largestStep = 0.0, lowest = 0.0, highest = 0.0, largestJitter = 0.0;
        for (int i = 0; i < 5000; ++i)
        {
            access.timing() = timing (rng);
            const double prev = access.onsetOffsetMs();
            // The interval is at least 1 ms, or 44 samples, so positions strictly increase. Many
            // intervals fall below 35 ms, which also takes the universal model through its ignored
            // onsets.
            position += (std::int64_t) (ioiMs (rng) * rate / 1000.0);
            access.onOnset (position, 1.0 + strength (rng), 1.0, strength (rng));
            largestStep = std::max (largestStep, std::abs (access.onsetOffsetMs() - prev));
            lowest = std::min (lowest, access.onsetOffsetMs());
            highest = std::max (highest, access.onsetOffsetMs());
            largestJitter = std::max (largestJitter, std::abs (access.timingJitterMs()));
        }
        EXPECT_LE (largestJitter, 0.6);
        // The lower bound shows that the jitter is at work; a jitter stuck at 0 would pass the
        // upper one.
        EXPECT_GT (largestJitter, 0.1);
        if (mode == 0)
        {
            // 26 ms is the step limit at timing +1, the widest that the random timing can reach.
            EXPECT_LE (largestStep, 26.0);
            EXPECT_GE (lowest, -20.866213152);
            EXPECT_LE (highest, 41.612866185);
        }
        else
        {
            EXPECT_GE (lowest, -150.0);
            EXPECT_LE (highest, 150.0);
        }
    }
}

TEST (PitchDrift, StaysWithinItsBoundsAroundTheOffset)
{
    Engine engine (rate, 1, 2, 1.0, kVariationSeeds[2]);
    EngineTestAccess access { engine };
    // The bound applies to the wandering part alone; the variation's fixed pitch offset is added
    // on top and is checked separately in the loop.
    const double bound = 2.75 * access.driftSigmaCents();
    juce::AudioBuffer<float> block (1, 256);
    double largest = 0.0;
    // 4000 blocks of 256 samples are about 23 s of audio, which gives the slow drift time to
    // wander.
    for (int i = 0; i < 4000; ++i)
    {
        // process() writes its output into the same block, so the block has to be silenced again
        // before each pass.
        block.clear();
        engine.process (block, 1.0, 0.0, 1.0, false);
        largest = std::max (largest, std::abs (access.driftStateCents()));
        // An assertion rather than an expectation, so a mismatch ends the test at once instead of
        // being reported up to 4000 times.
        ASSERT_EQ (access.pitchCents(), access.driftStateCents() + access.pitchOffsetCents());
    }
    EXPECT_LE (largest, bound);
    // Shows that the drift really moves, since a drift stuck at 0 would meet the bound above.
    EXPECT_GT (largest, 0.5 * access.driftSigmaCents());
}
} // namespace

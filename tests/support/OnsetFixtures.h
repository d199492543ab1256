#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

/*
    Onset-detection fixtures with known note starts, generated with fixed seeds at any sample rate,
    and the scoring of detected onsets against those starts. Shared by the engine's onset tests and
    the onset_accuracy benchmark. Every signal runs over a faint hiss (about -70 dBFS RMS), as a
    recording would. Pitches are spread over the range on purpose: a power window that does not
    hold a whole number of periods makes a held tone's level ripple from frame to frame.
    Thread: any.
*/
namespace tarnqv::test::onsets
{

/** No fixture has a note in its first 0.1 s: a detector that starts from silence reads the
    hiss's first frame as a rise, which is no note and is not scored. */
inline constexpr double leadInSeconds = 0.1;

struct Fixture
{
    std::string name;
    std::vector<float> samples;
    std::vector<std::int64_t> starts; // true note starts, in samples
};

inline constexpr double twoPi = 6.283185307179586;

inline std::vector<float> hiss (double sampleRate, double seconds, std::uint32_t seed)
{
    std::vector<float> out ((std::size_t) std::lround (seconds * sampleRate));
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> uniform (-0.00055f, 0.00055f);
    for (auto& v : out)
        v = uniform (rng);
    return out;
}

inline std::int64_t sampleAt (double seconds, double sampleRate) { return std::lround (seconds * sampleRate); }

/** Adds source[i] to out[start + i] where out has room. */
inline void mixInto (std::vector<float>& out, std::int64_t start, const std::vector<double>& source)
{
    for (std::size_t i = 0; i < source.size(); ++i)
        if (const auto at = (std::size_t) start + i; start >= 0 && at < out.size())
            out[at] += (float) source[i];
}

// Sources ----------------------------------------------------------------------------------------

/** A band-limited sawtooth (harmonics below min(20 kHz, 0.45 x rate)) of amplitude about 1. */
inline std::vector<double> sawtooth (double sampleRate, double hz, std::size_t length, double phase)
{
    std::vector<double> out (length, 0.0);
    const double highest = std::min (20000.0, 0.45 * sampleRate);
    for (int k = 1; k * hz < highest; ++k)
    {
        // A rotating phasor per harmonic: cheap and exact enough over a few seconds.
        const double step = twoPi * hz * k / sampleRate, amplitude = (k % 2 == 1 ? 2.0 : -2.0) / (M_PI * k);
        const double c = std::cos (step), s = std::sin (step);
        double re = std::cos (k * phase), im = std::sin (k * phase);
        for (auto& v : out)
        {
            v += amplitude * im;
            const double nextRe = re * c - im * s;
            im = re * s + im * c;
            re = nextRe;
        }
    }
    return out;
}

/** Rosenberg glottal flow pulse at phase 0..1 of a period (open 40 %, closing 16 %). */
inline double glottalFlow (double phase)
{
    constexpr double opening = 0.4, closing = 0.16;
    if (phase < opening)
        return 0.5 * (1.0 - std::cos (M_PI * phase / opening));
    if (phase < opening + closing)
        return std::cos (0.5 * M_PI * (phase - opening) / closing);
    return 0.0;
}

/** Three formant resonators in cascade (first formant first), normalised at 0 Hz. */
struct Formants
{
    double hz[3], bandwidthHz[3];
};

inline constexpr Formants vowelA { { 730.0, 1090.0, 2440.0 }, { 90.0, 110.0, 170.0 } };
inline constexpr Formants vowelE { { 530.0, 1840.0, 2480.0 }, { 60.0, 100.0, 140.0 } };
inline constexpr Formants vowelI { { 270.0, 2290.0, 3010.0 }, { 60.0, 90.0, 150.0 } };
inline constexpr Formants vowelO { { 570.0, 840.0, 2410.0 }, { 70.0, 80.0, 160.0 } };
inline constexpr Formants vowelU { { 300.0, 870.0, 2240.0 }, { 60.0, 80.0, 140.0 } };

inline void applyFormants (std::vector<double>& signal, double sampleRate, const Formants& formants)
{
    for (int f = 0; f < 3; ++f)
    {
        const double r = std::exp (-M_PI * formants.bandwidthHz[f] / sampleRate);
        const double a1 = 2.0 * r * std::cos (twoPi * formants.hz[f] / sampleRate), a2 = -r * r;
        const double gain = 1.0 - a1 - a2;
        double y1 = 0.0, y2 = 0.0;
        for (auto& v : signal)
        {
            const double y = gain * v + a1 * y1 + a2 * y2;
            y2 = y1;
            y1 = y;
            v = y;
        }
    }
}

/**
    A sung vowel: a glottal pulse train at hzAt(i) (Hz, per sample), radiated (first difference)
    and shaped by three formants; scaled to a peak of about 1.
*/
template <typename PitchAt>
std::vector<double> vowel (double sampleRate, std::size_t length, const Formants& formants, PitchAt hzAt, double phase = 0.0)
{
    std::vector<double> out (length, 0.0);
    double previous = 0.0;
    for (std::size_t i = 0; i < length; ++i)
    {
        const double flow = glottalFlow (phase);
        out[i] = flow - previous;
        previous = flow;
        phase += hzAt (i) / sampleRate;
        phase -= std::floor (phase);
    }
    applyFormants (out, sampleRate, formants);
    double peak = 0.0;
    for (double v : out)
        peak = std::max (peak, std::abs (v));
    if (peak > 0.0)
        for (auto& v : out)
            v /= peak;
    return out;
}

/** A glottal vowel at hz with vibrato of 5.5 Hz and +-30 cents. */
inline std::vector<double> vibratoVowel (double sampleRate, double hz, std::size_t length, const Formants& formants,
                                         double vibratoPhase)
{
    return vowel (sampleRate, length, formants,
                  [=] (std::size_t i)
                  { return hz * std::exp2 (30.0 / 1200.0 * std::sin (twoPi * 5.5 * (double) i / sampleRate + vibratoPhase)); });
}

/**
    A plucked string (Karplus-Strong): a softened noise burst circulating in a delay line of one
    period through a two-point average and a fractional-delay allpass. Rings down by 60 dB over
    ringSeconds while held, and over 40 ms after heldSeconds.
*/
inline std::vector<double> pluckedString (double sampleRate, double hz, double heldSeconds, double seconds,
                                          double velocity, std::mt19937& rng, double ringSeconds = 3.0)
{
    const double period = sampleRate / hz - 0.5; // the average delays by half a sample
    const auto lineLength = (std::size_t) std::max (2.0, std::floor (period));
    const double fraction = std::clamp (period - (double) lineLength, 0.05, 0.95);
    const double allpass = (1.0 - fraction) / (1.0 + fraction);
    const double heldLoss = std::pow (0.001, 1.0 / (hz * ringSeconds));
    const double releasedLoss = std::pow (0.001, 1.0 / (hz * 0.04));

    std::uniform_real_distribution<double> noise (-1.0, 1.0);
    std::vector<double> line (lineLength);
    double smooth = 0.0, mean = 0.0;
    for (auto& x : line)
    {
        smooth += 0.6 * (noise (rng) - smooth);
        mean += (x = smooth);
    }
    mean /= (double) lineLength;
    for (auto& x : line)
        x = (x - mean) * velocity;

    std::vector<double> out ((std::size_t) std::lround (seconds * sampleRate));
    const auto release = (std::size_t) std::lround (heldSeconds * sampleRate);
    double previous = 0.0, allpassIn = 0.0, allpassOut = 0.0;
    std::size_t position = 0;
    for (std::size_t i = 0; i < out.size(); ++i)
    {
        const double x = line[position];
        out[i] = x;
        const double averaged = 0.5 * (x + previous) * (i < release ? heldLoss : releasedLoss);
        previous = x;
        allpassOut = allpass * (averaged - allpassOut) + allpassIn;
        allpassIn = averaged;
        line[position] = allpassOut;
        position = (position + 1) % lineLength;
    }
    return out;
}

/** Decaying noise, first-differenced `brightness` times (each a gentle high-pass). */
inline std::vector<double> noiseHit (double sampleRate, double seconds, double decaySeconds, int brightness,
                                     std::mt19937& rng)
{
    std::uniform_real_distribution<double> noise (-1.0, 1.0);
    std::vector<double> out ((std::size_t) std::lround (seconds * sampleRate));
    for (auto& v : out)
        v = noise (rng);
    for (int pass = 0; pass < brightness; ++pass)
    {
        double previous = 0.0;
        for (auto& v : out)
        {
            const double x = v;
            v = 0.5 * (x - previous);
            previous = x;
        }
    }
    double peak = 0.0;
    for (double v : out)
        peak = std::max (peak, std::abs (v));
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] *= std::exp (-(double) i / (decaySeconds * sampleRate)) / peak;
    return out;
}

/** A sine sweeping from startHz toward endHz, decaying with decaySeconds. */
inline std::vector<double> sweptSine (double sampleRate, double seconds, double startHz, double endHz,
                                      double sweepSeconds, double decaySeconds)
{
    std::vector<double> out ((std::size_t) std::lround (seconds * sampleRate));
    double phase = 0.0;
    for (std::size_t i = 0; i < out.size(); ++i)
    {
        const double t = (double) i / sampleRate;
        out[i] = std::sin (phase) * std::exp (-t / decaySeconds);
        phase += twoPi * (endHz + (startHz - endHz) * std::exp (-t / sweepSeconds)) / sampleRate;
    }
    return out;
}

/** Linear attack over attackSeconds, then an exponential decay with decaySeconds. */
inline void applyEnvelope (std::vector<double>& signal, double sampleRate, double attackSeconds, double decaySeconds)
{
    for (std::size_t i = 0; i < signal.size(); ++i)
    {
        const double t = (double) i / sampleRate;
        signal[i] *= std::min (t / attackSeconds, 1.0) * std::exp (-t / decaySeconds);
    }
}

// Held notes ------------------------------------------------------------------------------------

enum class HeldKind
{
    sawtooth,
    vowel,
    plucked
};

inline const char* nameOf (HeldKind kind)
{
    return kind == HeldKind::sawtooth ? "saw" : kind == HeldKind::vowel ? "vowel" : "pluck";
}

inline constexpr double heldPitchesHz[] = { 31, 41, 55, 82, 110, 147, 196, 262, 330, 440, 660, 880 };
inline constexpr double heldNoteStartSeconds = 0.25;

/**
    One held note starting at 0.25 s in 2 s of material: a sawtooth (5 ms attack, 1.5 s decay), a
    vowel with vibrato (15 ms attack, 4 s decay) or a plucked string ringing for 3 s.
*/
inline Fixture heldNote (HeldKind kind, double hz, double sampleRate)
{
    const auto seed = (std::uint32_t) std::lround (hz * 10.0) + 1000u * (std::uint32_t) kind;
    Fixture fixture { std::string (nameOf (kind)) + "_" + std::to_string ((int) hz) + "hz",
                      hiss (sampleRate, 2.0, seed), { sampleAt (heldNoteStartSeconds, sampleRate) } };
    const auto length = fixture.samples.size() - (std::size_t) fixture.starts[0];
    std::mt19937 rng (seed);
    std::uniform_real_distribution<double> uniform (0.0, 1.0);

    std::vector<double> note;
    if (kind == HeldKind::sawtooth)
    {
        note = sawtooth (sampleRate, hz, length, twoPi * uniform (rng));
        applyEnvelope (note, sampleRate, 0.005, 1.5);
    }
    else if (kind == HeldKind::vowel)
    {
        note = vibratoVowel (sampleRate, hz, length, vowelA, twoPi * uniform (rng));
        applyEnvelope (note, sampleRate, 0.015, 4.0);
    }
    else
    {
        note = pluckedString (sampleRate, hz, 2.0, 1.75, 1.0, rng);
    }
    for (auto& v : note)
        v *= 0.4;
    mixInto (fixture.samples, fixture.starts[0], note);
    return fixture;
}

// Sequences -------------------------------------------------------------------------------------

/**
    24 detached plucked notes from 82 to 660 Hz, 150 to 260 ms apart, each damped before the next;
    five notes repeat the note before them at the same pitch and level.
*/
inline Fixture pluckedRiff (double sampleRate)
{
    static constexpr double pitches[] = { 82.41, 82.41, 110.0, 146.83, 146.83, 196.0, 246.94, 329.63,
                                          329.63, 440.0, 392.0, 293.66, 220.0, 220.0, 164.81, 123.47,
                                          98.0, 130.81, 174.61, 261.63, 349.23, 523.25, 659.26, 659.26 };
    std::mt19937 rng (12001u);
    std::uniform_real_distribution<double> uniform (0.0, 1.0);
    std::vector<double> times, gaps, levels;
    double t = 0.2;
    for (std::size_t n = 0; n < std::size (pitches); ++n)
    {
        const bool repeat = n > 0 && pitches[n] == pitches[n - 1];
        times.push_back (t);
        levels.push_back (repeat ? levels.back() : 0.55 + 0.35 * uniform (rng));
        gaps.push_back (0.15 + 0.11 * uniform (rng));
        t += gaps.back();
    }

    Fixture fixture { "riff", hiss (sampleRate, t + 0.4, 12002u), {} };
    for (std::size_t n = 0; n < times.size(); ++n)
    {
        const auto start = sampleAt (times[n], sampleRate);
        fixture.starts.push_back (start);
        // Held for 70 to 85 % of the gap, then damped: a short silence before the next note.
        const double held = gaps[n] * (0.7 + 0.15 * uniform (rng));
        auto note = pluckedString (sampleRate, pitches[n], held, held + 0.1, levels[n] * 0.5, rng);
        mixInto (fixture.samples, start, note);
    }
    return fixture;
}

/**
    Eight strummed chords 450 to 700 ms apart, alternately down and up, each of four to six strings
    6 to 11 ms apart; a chord rings until the next strum damps it. One true onset per strum: its
    first string.
*/
inline Fixture strums (double sampleRate)
{
    static constexpr double chords[][6] = {
        { 82.41, 123.47, 164.81, 207.65, 246.94, 329.63 }, // E
        { 110.0, 164.81, 220.0, 277.18, 329.63, 0.0 },      // A
        { 146.83, 220.0, 293.66, 369.99, 0.0, 0.0 },        // D
        { 98.0, 123.47, 146.83, 196.0, 246.94, 392.0 },     // G
    };
    std::mt19937 rng (13001u);
    std::uniform_real_distribution<double> uniform (0.0, 1.0);
    std::vector<double> times;
    for (double t = 0.2; times.size() < 8; t += 0.45 + 0.25 * uniform (rng))
        times.push_back (t);

    Fixture fixture { "strums", hiss (sampleRate, times.back() + 1.5, 13002u), {} };
    for (std::size_t n = 0; n < times.size(); ++n)
    {
        const auto& chord = chords[n % 4];
        std::vector<double> strings;
        for (double hz : chord)
            if (hz > 0.0)
                strings.push_back (hz);
        if (n % 2 == 1)
            std::reverse (strings.begin(), strings.end()); // an up strum
        const double until = n + 1 < times.size() ? times[n + 1] : times[n] + 1.2;
        double t = times[n], velocity = 0.45 + 0.25 * uniform (rng);
        fixture.starts.push_back (sampleAt (t, sampleRate));
        for (double hz : strings)
        {
            auto string = pluckedString (sampleRate, hz, until - t, until - t + 0.1, velocity, rng);
            mixInto (fixture.samples, sampleAt (t, sampleRate), string);
            t += 0.006 + 0.005 * uniform (rng);
            velocity *= 0.92;
        }
    }
    return fixture;
}

/**
    Sixteen sung syllables: most open with a consonant (a short plosive burst or a brief
    fricative), its vowel following 5 to 12 ms later; a few open on the vowel. Each vowel lasts
    140 to 260 ms at 140 to 300 Hz and fades over 30 ms, 30 to 85 ms before the next syllable.
    One true onset per syllable, at its consonant (or vowel) start.
*/
inline Fixture syllables (double sampleRate)
{
    static constexpr const Formants* vowels[] = { &vowelA, &vowelE, &vowelI, &vowelO, &vowelU };
    std::mt19937 rng (14001u);
    std::uniform_real_distribution<double> uniform (0.0, 1.0);

    std::vector<double> times, lengths;
    for (double t = 0.2; times.size() < 16;)
    {
        times.push_back (t);
        lengths.push_back (0.14 + 0.12 * uniform (rng));
        t += lengths.back() + 0.07 + 0.045 * uniform (rng);
    }

    Fixture fixture { "syllables", hiss (sampleRate, times.back() + 0.6, 14002u), {} };
    for (std::size_t n = 0; n < times.size(); ++n)
    {
        const auto start = sampleAt (times[n], sampleRate);
        fixture.starts.push_back (start);
        const double level = 0.25 + 0.15 * uniform (rng);
        const int consonant = n % 5 == 2 ? 0 : 1 + (int) (n % 2); // 0 none, 1 plosive, 2 fricative
        double vowelDelay = 0.0;
        if (consonant != 0)
        {
            auto burst = consonant == 1 ? noiseHit (sampleRate, 0.03, 0.006, 1, rng)
                                        : noiseHit (sampleRate, 0.05, 0.02, 2, rng);
            for (auto& v : burst)
                v *= level * (consonant == 1 ? 0.9 : 0.5);
            mixInto (fixture.samples, start, burst);
            vowelDelay = 0.005 + 0.007 * uniform (rng);
        }

        const double hz = 140.0 + 160.0 * uniform (rng), glide = 1.0 + 0.06 * (uniform (rng) - 0.5);
        const auto length = (std::size_t) std::lround ((lengths[n] + 0.03) * sampleRate);
        auto voice = vowel (sampleRate, length, *vowels[n % 5],
                            [=] (std::size_t i) { return hz * std::pow (glide, (double) i / (double) length); });
        for (std::size_t i = 0; i < voice.size(); ++i)
        {
            const double t = (double) i / sampleRate;
            voice[i] *= level * std::min (t / 0.012, 1.0) * std::clamp ((lengths[n] + 0.03 - t) / 0.03, 0.0, 1.0);
        }
        mixInto (fixture.samples, start + sampleAt (vowelDelay, sampleRate), voice);
    }
    return fixture;
}

/**
    Two bars of a drum loop in 16th notes at bpm: a closed hat on every 16th (accented on the 8ths),
    kicks (a sine sweeping down to 50 Hz) on steps 0, 3, 8 and 10 and snares (noise over a 190 Hz
    sine) on 4 and 12. One true onset per 16th.
*/
inline Fixture drumLoop (double sampleRate, double bpm)
{
    std::mt19937 rng (15001u + (std::uint32_t) bpm);
    std::uniform_real_distribution<double> uniform (0.0, 1.0);
    const double step = 60.0 / bpm / 4.0;
    Fixture fixture { "drums" + std::to_string ((int) bpm), hiss (sampleRate, 0.2 + 32 * step + 0.5, 15002u), {} };
    for (int n = 0; n < 32; ++n)
    {
        const auto start = sampleAt (0.2 + n * step, sampleRate);
        fixture.starts.push_back (start);
        const int inBar = n % 16;

        auto hat = noiseHit (sampleRate, 0.12, 0.018, 3, rng);
        const double hatLevel = (inBar % 2 == 0 ? 0.22 : 0.14) * (0.85 + 0.3 * uniform (rng));
        for (auto& v : hat)
            v *= hatLevel;
        mixInto (fixture.samples, start, hat);

        if (inBar == 0 || inBar == 3 || inBar == 8 || inBar == 10)
        {
            auto kick = sweptSine (sampleRate, 0.5, 160.0, 50.0, 0.03, 0.12);
            for (auto& v : kick)
                v *= 0.6 * (0.9 + 0.2 * uniform (rng));
            mixInto (fixture.samples, start, kick);
        }
        if (inBar == 4 || inBar == 12)
        {
            auto snare = noiseHit (sampleRate, 0.3, 0.06, 1, rng);
            const auto body = sweptSine (sampleRate, 0.3, 190.0, 180.0, 0.02, 0.04);
            for (std::size_t i = 0; i < snare.size(); ++i)
                snare[i] = 0.35 * snare[i] + 0.3 * body[i];
            mixInto (fixture.samples, start, snare);
        }
    }
    return fixture;
}

/**
    Legato singing: eight notes of one vowel, each 300 ms, joined by 20 ms glides with no new level
    rise. The true starts are the first note and each change of pitch; a detector of level rises
    finds the first alone.
*/
inline Fixture legato (double sampleRate)
{
    static constexpr double pitches[] = { 196.0, 220.0, 246.94, 196.0, 164.81, 220.0, 261.63, 246.94 };
    constexpr double noteSeconds = 0.3, glideSeconds = 0.02, firstSeconds = 0.2;
    Fixture fixture { "legato", hiss (sampleRate, firstSeconds + 8 * noteSeconds + 0.4, 16002u), {} };
    for (std::size_t n = 0; n < std::size (pitches); ++n)
        fixture.starts.push_back (sampleAt (firstSeconds + (double) n * noteSeconds, sampleRate));

    const auto length = (std::size_t) std::lround ((8 * noteSeconds + 0.1) * sampleRate);
    auto voice = vowel (sampleRate, length, vowelO,
                        [=] (std::size_t i)
                        {
                            const double t = (double) i / sampleRate;
                            const auto n = std::min ((std::size_t) (t / noteSeconds), std::size (pitches) - 1);
                            const double into = t - (double) n * noteSeconds;
                            if (n == 0 || into >= glideSeconds)
                                return pitches[n];
                            return pitches[n - 1] + (pitches[n] - pitches[n - 1]) * into / glideSeconds;
                        });
    for (std::size_t i = 0; i < voice.size(); ++i)
    {
        const double t = (double) i / sampleRate;
        voice[i] *= 0.35 * std::min (t / 0.015, 1.0) * std::clamp ((8 * noteSeconds + 0.1 - t) / 0.08, 0.0, 1.0);
    }
    mixInto (fixture.samples, fixture.starts[0], voice);
    return fixture;
}

/** Every sequence fixture; the legato one last (no level rise to find). */
inline std::vector<Fixture> sequences (double sampleRate)
{
    return { pluckedRiff (sampleRate), strums (sampleRate), syllables (sampleRate),
             drumLoop (sampleRate, 90.0), drumLoop (sampleRate, 180.0), legato (sampleRate) };
}

// Scoring ---------------------------------------------------------------------------------------

struct Score
{
    int detections = 0, matched = 0, starts = 0;
    double meanAbsErrorMs = 0.0;

    double precision() const { return detections > 0 ? (double) matched / detections : 1.0; }
    double recall() const { return starts > 0 ? (double) matched / starts : 1.0; }
    int extra() const { return detections - matched; }
};

/** Matches each true start, in order, to the nearest detection not yet matched within
    toleranceMs, and scores the matches; detections in the lead-in are left out. */
inline Score score (std::vector<std::int64_t> detected, const std::vector<std::int64_t>& starts,
                    double sampleRate, double toleranceMs = 10.0)
{
    const auto leadIn = sampleAt (leadInSeconds, sampleRate);
    detected.erase (std::remove_if (detected.begin(), detected.end(), [=] (auto d) { return d < leadIn; }),
                    detected.end());
    Score result;
    result.detections = (int) detected.size();
    result.starts = (int) starts.size();
    const double tolerance = toleranceMs * sampleRate / 1000.0;
    std::vector<bool> used (detected.size(), false);
    double errorSum = 0.0;
    for (const auto start : starts)
    {
        std::size_t best = detected.size();
        for (std::size_t d = 0; d < detected.size(); ++d)
            if (! used[d] && std::abs ((double) (detected[d] - start)) <= tolerance
                && (best == detected.size() || std::abs (detected[d] - start) < std::abs (detected[best] - start)))
                best = d;
        if (best == detected.size())
            continue;
        used[best] = true;
        ++result.matched;
        errorSum += std::abs ((double) (detected[best] - start)) * 1000.0 / sampleRate;
    }
    result.meanAbsErrorMs = result.matched > 0 ? errorSum / result.matched : 0.0;
    return result;
}

} // namespace tarnqv::test::onsets

/*
 * Feeds synthetic signals through a stretcher in chunks and reduces what comes out to one figure
 * per scenario. Steady scenarios compare the output with a known delay or frequency. Scenarios
 * with a changing ratio work out where an event must come out, from the driver's latency and from
 * the frames produced or asked for so far, and measure around that place. Random sequences made
 * here have fixed seeds, so a figure can be repeated. Ratios are chosen per chunk, so changes of
 * ratio fall on chunk boundaries.
 */
#include "Scenarios.h"

#include "Analysis.h"
#include "Signals.h"

#include <cmath>
#include <memory>
#include <random>

namespace tarnqv::stretch::measure
{

namespace
{
constexpr double twoPi = 6.283185307179586476925;

double steady (int) { return 1.0; }
// There are 1200 cents to an octave: 1200 gives 2, 0 gives 1 and negative values give ratios below
// 1.
double centsToRatio (double cents) { return std::pow (2.0, cents / 1200.0); }
} // namespace

int impulseDelay (StretchDriver& driver)
{
    // A stretcher that hands out fewer frames than it takes in must be held back by its worst
    // shortfall to run as a real-time stream; that hold-back is part of its delay.
    constexpr int at = 1000, tail = 1 << 16;
    const int length = (std::max (driver.latency(), 0) + at + tail) / chunkFrames * chunkFrames; // whole chunks only
    std::vector<float> input ((size_t) length, 0.0f);
    input[at] = 1.0f;
    Channels out (1);
    // Starts at zero, so a driver that runs ahead of its input gets no credit for it.
    long long shortfall = 0;
    for (int start = 0; start < (int) input.size(); start += chunkFrames)
    {
        const float* in[] = { input.data() + start };
        const int frames = std::min (chunkFrames, (int) input.size() - start);
        driver.feed (in, frames, 1.0, 1.0, out);
        shortfall = std::max (shortfall, (long long) (start + frames) - (long long) out[0].size());
    }
    const int found = peakIndex (out[0]);
    // With the impulse found at 3048 and a worst shortfall of 512 frames, the delay is 3048 - 1000
    // + 512 = 2560. A silent output gives -1.
    return found < 0 ? -1 : found - at + (int) shortfall;
}

double identitySnrDb (StretchDriver& driver, int sampleRate, double seconds)
{
    const Channels input { noiseAndChirp ((int) (seconds * sampleRate), sampleRate, 21) };
    const auto out = run (driver, input, steady, 1.0);
    // The driver's own latency is the delay compared against, so a latency that is off by even a
    // sample lowers the result as well as a change to the sound.
    return delayedSnrDb (out[0], input[0], driver.latency());
}

double pitchErrorHz (StretchDriver& driver, int sampleRate, double cents, double ratio)
{
    const int length = 3 * sampleRate + driver.latency();
    const Channels input { sine (length, 440.0, sampleRate, -6.0) };
    const auto out = run (driver, input, [ratio] (int) { return ratio; }, centsToRatio (cents));
    // Half a second after the latency is skipped so that the start of the note stays out of the
    // two seconds measured.
    const int from = driver.latency() + sampleRate / 2;
    // The expected pitch depends on cents alone, as stretching must not move it: 7 cents put 440
    // Hz at about 441.78 Hz. The sign of the result tells sharp from flat.
    return zeroCrossingFrequency (out[0], sampleRate, from, from + 2 * sampleRate)
           - 440.0 * centsToRatio (cents);
}

double glideResidualDb (StretchDriver& driver, int sampleRate)
{
    const int half = sampleRate / 2, tenth = sampleRate / 10;
    const int length = 3 * half + 2 * tenth + driver.latency();
    const Channels input { sine (length, 440.0, sampleRate, -6.0) };
    // At 48000 Hz the ratio is 1.3 for chunks starting in frames 24000 to 28799 and 0.7 for those
    // in 52800 to 57599, with stretches at exactly 1 before, between and after.
    const auto ratioAt = [=] (int chunk)
    {
        const int at = chunk * chunkFrames;
        if (at >= half && at < half + tenth)
            return 1.3;
        if (at >= 2 * half + tenth && at < 2 * half + 2 * tenth)
            return 0.7;
        return 1.0;
    };
    const auto out = run (driver, input, ratioAt, 1.0);
    // Each window of 1024 samples gets its own fit, so a steady phase shift caused by the
    // stretching costs nothing, while a break in phase or level inside a window does. Windows
    // overlap by three quarters, so a break near the edge of one lies further inside another.
    return worstSineFitResidualDb (out[0], driver.latency() + sampleRate / 4, (int) out[0].size(),
                                   1024, 256, 440.0, sampleRate);
}

RatioPattern wanderingRatios (int numChunks)
{
    // Shared ownership keeps the table alive for as long as any copy of the returned function.
    // numChunks must be at least 1, because the lookup divides by the table's length.
    auto ratios = std::make_shared<std::vector<double>>();
    std::mt19937 random (32);
    std::uniform_real_distribution<double> uniform (0.68, 1.32);
    for (int i = 0; i < numChunks; ++i)
        ratios->push_back (uniform (random));
    return [ratios] (int chunk) { return (*ratios)[(size_t) chunk % ratios->size()]; };
}

double timeMapErrorSamples (StretchDriver& driver, int sampleRate, double wanderingSeconds, int latency)
{
    // A tail of half a second plus the latency lets the last impulses out.
    const int wandering = (int) (wanderingSeconds * sampleRate) / chunkFrames * chunkFrames;
    const int settled = 2 * sampleRate;
    const int total = wandering + settled + sampleRate / 2 + std::max (driver.latency(), latency);
    auto input = whiteNoise (total, 0.02f, 31);
    std::mt19937 random (33);
    // These impulses only pass through while the ratio wanders; their positions are not recorded
    // and not measured.
    for (int at = sampleRate / 3; at < wandering; at += sampleRate / 3 + (int) (random() % 4000))
        input[(size_t) at] = 1.0f;
    std::vector<int> impulses;
    // The impulses are a tenth of a second apart and the search below reaches a twentieth either
    // way, so neighbouring search spans do not overlap.
    for (int at = wandering + sampleRate / 10; at < wandering + settled; at += sampleRate / 10)
    {
        input[(size_t) at] = 1.0f;
        impulses.push_back (at);
    }

    const auto ratios = wanderingRatios (wandering / chunkFrames);
    Channels out (1);
    long long offset = 0; // frames out - frames in, fixed once the ratio has settled at 1
    for (int start = 0, chunk = 0; start < total; start += chunkFrames, ++chunk)
    {
        const float* in[] = { input.data() + start };
        const bool wanders = start < wandering;
        driver.feed (in, std::min (chunkFrames, total - start), wanders ? ratios (chunk) : 1.0, 1.0, out);
        // The last wandering chunk leaves the final value. If 192000 frames in gave 191400 out,
        // offset is -600, and an impulse at 196800 with a latency of 2048 is expected at 198248.
        if (wanders)
            offset = (long long) out[0].size() - (start + chunkFrames);
    }

    const int search = sampleRate / 20;
    double worst = 0.0;
    for (const int at : impulses)
    {
        const long long expected = at + latency + offset;
        const int found = peakIndex (out[0], (int) expected - search, (int) expected + search);
        // An impulse whose span is silent counts as an error of the whole search reach instead of
        // being passed over.
        worst = std::max (worst, found < 0 ? (double) search : std::abs ((double) (found - expected)));
    }
    return worst;
}

double clickArrivalErrorSamples (StretchDriver& driver, int sampleRate, double cents, double glideRatio,
                                 double afterMs)
{
    const int glideStart = sampleRate / chunkFrames * chunkFrames; // about 1 s in
    // Both ends of the glide are multiples of chunkFrames. The exact comparison that records the
    // offset below relies on this.
    const int glideEnd = glideStart + sampleRate / 10 / chunkFrames * chunkFrames;
    const int total = glideEnd + sampleRate + driver.latency();
    auto input = whiteNoise (total, 0.02f, 35);
    std::vector<int> clicks;
    // Subtracting the latency makes the first click due out afterMs after the glide ends, so it
    // goes in during the glide if the latency is longer than that. The gaps grow by 61 samples
    // each time, so the clicks meet the chunks at differing places.
    for (int at = glideEnd - driver.latency() + (int) (afterMs * sampleRate / 1000.0), i = 0;
         at < glideEnd + sampleRate / 2; at += sampleRate / 9 + 61 * ++i)
    {
        input[(size_t) at] = 1.0f;
        clicks.push_back (at);
    }

    Channels out (1);
    long long offset = 0; // frames out - frames in once the glide is over
    for (int start = 0; start < total; start += chunkFrames)
    {
        const float* in[] = { input.data() + start };
        const bool gliding = start >= glideStart && start < glideEnd;
        driver.feed (in, std::min (chunkFrames, total - start), gliding ? glideRatio : 1.0, centsToRatio (cents), out);
        if (start + chunkFrames == glideEnd)
            offset = (long long) out[0].size() - glideEnd;
    }
    const int search = sampleRate / 20;
    double worst = 0.0;
    for (const int at : clicks)
    {
        // The pitch does not enter here: a detuned click is held to the same place as one at the
        // original pitch.
        const long long expected = at + driver.latency() + offset;
        const double found = interpolatedPeakPosition (out[0], (int) expected - search, (int) expected + search);
        worst = std::max (worst, found < 0.0 ? (double) search : std::abs (found - (double) expected));
    }
    return worst;
}

namespace
{
/** Pre-echo energy over attack energy of one burst whose onset comes out at output frame `at`:
    [at - 21 ms, at - 1 ms] against [at, at + 20 ms]. */
double preEchoRatio (const std::vector<float>& out, double at, int sampleRate)
{
    // The last millisecond before the onset counts for neither side. At 48000 Hz an onset at 24000
    // compares frames 22992 to 23951 with 24000 to 24959.
    const int ms = sampleRate / 1000, onset = (int) std::lround (at);
    return energy (out, onset - 21 * ms, onset - ms) / energy (out, onset, onset + 20 * ms);
}
} // namespace

double preEchoDb (StretchDriver& driver, int sampleRate, double cents)
{
    const int period = sampleRate / 4, first = sampleRate / 2;
    const Channels input { noiseBursts (4 * sampleRate + driver.latency(), sampleRate, first, period, 41) };
    const auto out = run (driver, input, steady, centsToRatio (cents));

    double sum = 0.0;
    int bursts = 0;
    // Starts at the second burst and stops while a whole period still fits before the tail that
    // lets the latency out.
    for (int onset = first + period; onset + period <= (int) input[0].size() - driver.latency(); onset += period)
    {
        sum += preEchoRatio (out[0], onset + driver.latency(), sampleRate);
        ++bursts;
    }
    // The mean is taken over ratios, not decibels, so the worst bursts weigh most: 0.001 and
    // 0.00001 average to about -33 dB, where averaging decibels would give -40.
    return energyRatioDb (sum / bursts, 1.0);
}

RatioPattern glidingRatios (int sampleRate)
{
    // The ratio swings smoothly between 0.68 and 1.32 once every 1.3 seconds of input.
    return [sampleRate] (int chunk)
    { return 1.0 + 0.32 * std::sin (twoPi * chunk * chunkFrames / (1.3 * sampleRate)); };
}

double preEchoGlideDb (StretchDriver& driver, int sampleRate, double seconds, const RatioPattern& ratios)
{
    const int length = (int) (seconds * sampleRate);
    std::vector<int> onsets;
    // The uneven gaps, 12000, then 16409, then 16018 frames at 48000 Hz, spread the attacks over
    // different points of the glide.
    for (int at = sampleRate / 2, i = 0; at < length; at += sampleRate / 4 + (i++ * 4409) % (sampleRate / 10))
        onsets.push_back (at);
    const int total = length + driver.latency() + sampleRate / 2;
    const Channels input { noiseBursts (total, sampleRate, onsets, 43) };
    const auto pitchAt = [sampleRate] (int chunk)
    { return centsToRatio (2.0 * std::sin (twoPi * chunk * chunkFrames / (1.9 * sampleRate) + 1.0)); };

    // Output time at the start of each chunk: the frames asked for before it.
    std::vector<double> mapped { 0.0 };
    Channels out (1);
    for (int start = 0, chunk = 0; start < total; start += chunkFrames, ++chunk)
    {
        const float* in[] = { input[0].data() + start };
        const int frames = std::min (chunkFrames, total - start);
        driver.feed (in, frames, ratios (chunk), pitchAt (chunk), out);
        // Adds up the exact fractional lengths asked for, not the frames received. ratios is
        // called again for the same chunk here and below, so it must give the same answer each
        // time.
        mapped.push_back (mapped.back() + ratios (chunk) * frames);
    }

    // Input frame p comes out at the output time that the map gives input frame p + the latency
    // before the map, plus the output latency.
    const int outputLatency = driver.outputLatency();
    double sum = 0.0;
    int bursts = 0;
    for (size_t b = 1; b < onsets.size(); ++b)
    {
        // Splits the latency into the part before the map, which the ratio scales, and the part
        // after it, which it does not. At a steady 0.68, an onset at 36000 with latency 3000 and
        // output latency 1000 gives 38000 * 0.68 + 1000 = 26840.
        const double x = onsets[b] + driver.latency() - outputLatency;
        const auto chunk = (int) (x / chunkFrames);
        const double at = mapped[(size_t) chunk] + (x - (double) chunk * chunkFrames) * ratios (chunk) + outputLatency;
        sum += preEchoRatio (out[0], at, sampleRate);
        ++bursts;
    }
    return energyRatioDb (sum / bursts, 1.0);
}

} // namespace tarnqv::stretch::measure

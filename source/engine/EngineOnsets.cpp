#include "engine/Engine.h"

#include <algorithm>
#include <cmath>
#include <limits>

// Onset detection from the level rise of 64-sample frames, and the two performer models that
// draw a new timing offset at each onset. Runs on the render thread, inside process().

namespace tarnqv::doubler
{

namespace
{
constexpr int frameLength = 64;
constexpr double silentPower = 1.0e-18;
constexpr double electricLowestOffsetMs = -20.866213152; // minus the base delay: never below 0
constexpr double electricHighestOffsetMs = 41.612866185;

double sgn (double x) noexcept { return x < 0.0 ? -1.0 : 1.0; }

// How the timing control (-1..1) widens or narrows the models: the spread of a draw and the
// range an offset may take.
double spreadFactor (double timing) noexcept { return timing < 0.0 ? 1.0 + 0.55 * timing : 1.0 + 0.75 * timing; }
double rangeFactor (double timing) noexcept { return timing < 0.0 ? 1.0 + 0.35 * timing : 1.0 + 0.45 * timing; }

double levelDb (double powerSum, double windowLength) noexcept
{
    const double meanPower = powerSum / windowLength;
    return meanPower > silentPower ? 10.0 * std::log10 (meanPower) : -180.0;
}

/** The highest of count entries of a ring, starting at index from and wrapping around. */
double highestOf (const std::vector<double>& ring, std::size_t from, std::size_t count) noexcept
{
    from %= ring.size();
    const std::size_t firstPart = std::min (count, ring.size() - from);
    double highest = -std::numeric_limits<double>::infinity();
    for (std::size_t k = from; k < from + firstPart; ++k)
        highest = std::max (highest, ring[k]);
    for (std::size_t k = 0; k < count - firstPart; ++k)
        highest = std::max (highest, ring[k]);
    return highest;
}

/**
    The level (dB) a band's new frame is measured against, from the band's recent frame levels (a
    ring whose oldest entry is at oldest): their highest level, raised by as much as that highest
    level climbed from the older half of the frames to the newer half, by at most 3 dB. A held
    tone's ripple only repeats levels already seen; an attack still climbing (the power window
    filling, a vowel swelling after its consonant, the strings of a strum) is expected to go on a
    little, so a frame that merely continues it is no new rise and the attack's own first frames
    stand out as its peak. The limit keeps a soft attack rising out of silence detectable. A ring
    of one frame is the previous frame's level.
*/
double riseReferenceDb (const std::vector<double>& history, std::size_t oldest) noexcept
{
    const std::size_t newerFrames = (history.size() + 1) / 2, olderFrames = history.size() - newerFrames;
    const double newer = highestOf (history, oldest + olderFrames, newerFrames);
    if (olderFrames == 0)
        return newer;
    const double older = highestOf (history, oldest, olderFrames);
    constexpr double longestClimbDb = 3.0;
    return std::max (newer, older) + std::clamp (newer - older, 0.0, longestClimbDb);
}

double sumOf (const std::vector<double>& values) noexcept
{
    double sum = 0.0;
    for (double v : values)
        sum += v;
    return sum;
}
} // namespace

void Engine::analyse (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                      int numSourceChannels)
{
    if (numSamples <= 0)
        return;

    const int channels = std::max (0, std::min (numSourceChannels, buffer.getNumChannels()));
    const double divisor = channels >= 2 ? (double) channels : 1.0;
    const std::size_t windowLength = fullPowerWindow.size();

    for (int i = startSample; i < startSample + numSamples; ++i)
    {
        double sum = 0.0;
        for (int ch = 0; ch < channels; ++ch)
            sum += (double) buffer.getReadPointer (ch)[i];
        const double x = sum / divisor;

        const double h = highPassCoeff * (highPassState + x - previousMono);
        highPassState = h;
        previousMono = x;

        fullPowerSum += x * x - fullPowerWindow[powerIndex];
        highPowerSum += h * h - highPowerWindow[powerIndex];
        fullPowerWindow[powerIndex] = x * x;
        highPowerWindow[powerIndex] = h * h;
        if (++powerIndex == windowLength)
        {
            // Add-and-subtract leaves the rounding error of every sample that passed through in
            // the sums; after one huge sample that error would swamp quiet material for good.
            powerIndex = 0;
            fullPowerSum = sumOf (fullPowerWindow);
            highPowerSum = sumOf (highPowerWindow);
        }

        const std::int64_t s = samplesAnalysed++;
        if (frameCounter++ < frameLength - 1)
            continue;
        frameCounter = 0;
        evaluateFrame (s);
    }
}

void Engine::evaluateFrame (std::int64_t lastSampleOfFrame)
{
    const auto windowLength = (double) fullPowerWindow.size();
    const double fullLevel = levelDb (fullPowerSum, windowLength);
    const double highLevel = levelDb (highPowerSum, windowLength);
    // Each band's rise over its recent levels: the ripple of a held tone (its period does not fit
    // the window) repeats levels already seen and is no rise.
    const double fullRise = fullLevel - riseReferenceDb (fullLevelHistoryDb, levelHistoryIndex);
    const double highRise = highLevel - riseReferenceDb (highLevelHistoryDb, levelHistoryIndex);
    fullLevelHistoryDb[levelHistoryIndex] = fullLevel;
    highLevelHistoryDb[levelHistoryIndex] = highLevel;
    if (++levelHistoryIndex == fullLevelHistoryDb.size())
        levelHistoryIndex = 0;

    const double t = 0.85 * std::max (highRise, 0.0) + std::max (fullRise, 0.0);
    const double threshold = onsetThreshold();

    // A peak in the previous frame's detection value, reported at the first sample of the frame
    // just completed.
    const double p = detectionPrev1, q = detectionPrev2;
    if (p > q && p >= t && p > threshold)
    {
        const double prominence = p - std::max (t, q);
        const std::int64_t position = lastSampleOfFrame - (frameLength - 1);
        if (prominence > 0.55 && position - lastDetectedOnset >= std::lround (0.032 * sampleRate))
        {
            lastDetectedOnset = position;
            onOnset (position, p, threshold, prominence);
        }
    }

    // Strong frames do not move the adaptive threshold.
    if (1.4 * threshold > t)
    {
        thresholdMean += 0.01 * (t - thresholdMean);
        thresholdDeviation += 0.01 * (std::abs (t - thresholdMean) - thresholdDeviation);
    }

    detectionPrev2 = detectionPrev1;
    detectionPrev1 = t;
}

double Engine::onsetThreshold() const noexcept
{
    return std::max (3.0 * std::max (thresholdDeviation, 0.15) + thresholdMean, 1.0);
}

void Engine::onOnset (std::int64_t position, double detection, double threshold, double prominence)
{
    const double ioiMs = lastAcceptedOnset > 0 ? (double) (position - lastAcceptedOnset) * 1000.0 / sampleRate
                                               : 1000.0;

    if (engineMode == EngineMode::electricDi)
    {
        if (skipFirstOnset)
        {
            // The first onset only starts the interval clock; the initial offset stays.
            skipFirstOnset = false;
            lastAcceptedOnset = position;
            return;
        }
        drawElectricOffset (ioiMs);
    }
    else if (! drawUniversalOffset (ioiMs, detection, threshold, prominence))
    {
        return;
    }

    if (variationActive)
        updateTimingJitter (ioiMs);

    updateTargetDelay();
    lastAcceptedOnset = position;
    ++acceptedOnsets;
}

bool Engine::drawUniversalOffset (double ioiMs, double detection, double threshold, double prominence)
{
    const double prev = onsetOffsetMs, spread = spreadFactor (timing), range = rangeFactor (timing);

    // Tempo range and weight: fast passages move less.
    double r = std::min (0.36 * ioiMs + 14.0, 110.0);
    if (r <= 34.0)
        r = 34.0;
    double u = std::min ((ioiMs - 55.0) / 165.0, 1.0);
    if (u <= 0.0)
        u = 0.0;

    double f;
    if (lastAcceptedOnset < 0 || ioiMs >= 140.0)
    {
        // A new phrase: a fresh offset, pulled a little toward the previous one.
        f = drawNormal (offsetRng) * (spread * (0.42 * u + 0.58) * 50.0) + 4.0;
        if (lastAcceptedOnset >= 0)
            f = 0.85 * f + 0.15 * prev;
    }
    else
    {
        // A follow-up note: weak or very close onsets are not notes of their own.
        if ((prominence <= 1.4 && detection <= 1.35 * threshold) || ioiMs < 35.0)
            return false;

        const double limit = (24.0 * u + 36.0) * range;
        const double sigma = (12.0 * u + 24.0) * spread;
        double h = std::min (drawNormal (offsetRng) * sigma, limit);
        h = std::max (h, -limit);

        const double least = std::max (std::min (0.25 * spread + 0.75, 1.2), 0.8) * (4.0 * u + 12.0);
        if (std::abs (h) < least)
            h = sgn (h) * least;
        f = prev + h;
    }

    const double limit = std::max (std::min (range * r, 150.0), 24.0);
    double e = std::max (std::min (f, limit), -limit);

    // An offset too small to hear is pushed out to the least offset; in fast passages the offset
    // keeps its side of the beat.
    const double leastOffset = 14.0 - 6.0 * u;
    if (std::abs (prev) >= 1.0 && ioiMs < 95.0 && prev * e < 0.0)
        e = sgn (prev) * std::max (std::abs (e), leastOffset);
    else if (std::abs (e) < leastOffset)
        e = leastOffset * (std::abs (prev) >= 1.0 && std::abs (e) < 1.0e-6 ? sgn (prev) : sgn (e));

    onsetOffsetMs = e;
    return true;
}

void Engine::drawElectricOffset (double ioiMs)
{
    const double prev = onsetOffsetMs, spread = spreadFactor (timing), range = rangeFactor (timing);

    // An autoregressive draw around 10.84 ms; the factor is 19.43 x sqrt(1 - 0.284^2), so the
    // stationary spread stays 19.43 ms.
    const double mean = (prev - 10.84) * 0.284 + 10.84;
    const double sigma = spread * 18.62995576123572;
    double x = drawNormal (offsetRng) * sigma + mean;

    double v = std::max (std::min (0.28 * ioiMs, 18.0), 3.0);
    v = std::max (std::min (v * range, 26.0), 2.0);

    x = std::max (std::min (x, prev + v), prev - v);
    x = std::max (std::min (x, electricHighestOffsetMs), electricLowestOffsetMs);
    onsetOffsetMs = x;
}

void Engine::updateTimingJitter (double ioiMs)
{
    const double p = std::exp (-std::max (ioiMs, 20.0) / std::max (jitterTimeConstantMs, 350.0));
    const double next = drawNormal (jitterRng) * 0.32 * std::sqrt (std::max (1.0 - p * p, 0.0))
                        + p * timingJitterMs;
    timingJitterMs = std::max (std::min (next, 0.6), -0.6);
}

} // namespace tarnqv::doubler

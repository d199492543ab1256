#include "stretch/PhaseVocoder.h"

#include "stretch/ElementLoops.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tarnqv::stretch
{

namespace
{
constexpr double twoPi = 6.283185307179586476925;

double wrapPhase (double x) noexcept { return x - twoPi * std::floor (x / twoPi + 0.5); }

/** Phase of a * conj (b): the product in double precision, its angle in single precision (a
    few 1e-7 radians, far below what the phase unwrapping and the rotations need). */
double phaseDifference (Spectrum a, Spectrum b) noexcept
{
    const double re = (double) a.real() * b.real() + (double) a.imag() * b.imag();
    const double im = (double) a.imag() * b.real() - (double) a.real() * b.imag();
    return (double) std::atan2 ((float) im, (float) re);
}

/** The measured (wrapped) phase advance plus the multiple of 2 pi that brings it nearest to an
    expected advance. */
double unwrapNear (double measured, double expected) noexcept
{
    return expected - wrapPhase (expected - measured);
}

/** How far (radians per sample) the frequency of the component behind a bin lies below the bin's
    own, from the spectrum x and the spectrum d taken with the window's derivative. */
double reassignmentOffset (Spectrum x, Spectrum d) noexcept
{
    const double power = (double) x.real() * x.real() + (double) x.imag() * x.imag();
    const double cross = (double) d.imag() * x.real() - (double) d.real() * x.imag(); // Im (d conj x)
    return power > 0.0 ? cross / power : 0.0;
}

float norm2 (Spectrum z) noexcept { return z.real() * z.real() + z.imag() * z.imag(); }
} // namespace

PhaseVocoder::PhaseVocoder (int numChannels, int fftSize, int hopSize)
    : channels (std::max (numChannels, 1)), bins (fftSize / 2 + 1), hop (hopSize),
      binToRadiansPerSample (twoPi / fftSize)
{
    for (int ch = 0; ch < channels; ++ch)
        previous.emplace_back ((size_t) bins);
    power.assign ((size_t) bins, 0.0f);
    isPeak.assign ((size_t) bins, 0);
    rotation.assign ((size_t) bins, 0.0);
    peaks.reserve ((size_t) bins);
    peakRotation.reserve ((size_t) bins);
    regionStart.reserve ((size_t) bins);
}

void PhaseVocoder::reset() noexcept
{
    std::fill (rotation.begin(), rotation.end(), 0.0);
    rotationIsZero = true;
    restartPending = true;
    restartOffset = 0.0;
    hasPrevious = previousPending = false;
}

bool PhaseVocoder::passesThrough (double analysisAdvance) const noexcept
{
    if (restartPending || ! hasPrevious)
        return restartOffset == 0.0;
    return (double) hop / analysisAdvance == 1.0 && rotationIsZero;
}

void PhaseVocoder::passThrough() noexcept
{
    if (! rotationIsZero)
        std::fill (rotation.begin(), rotation.end(), 0.0);
    rotationIsZero = true;
    restartPending = false;
    restartOffset = 0.0;
    hasPrevious = previousPending = true;
}

bool PhaseVocoder::needsLookBack (double analysisAdvance) const noexcept
{
    if (restartPending || ! hasPrevious)
        return false;
    return ! (analysisAdvance >= 0.5 * hop && analysisAdvance <= 2.0 * hop);
}

bool PhaseVocoder::needsDerivative (double analysisAdvance) const noexcept
{
    // Only a stretch changes rotations by the frequency; at one hop of advance they stay.
    if (restartPending || ! hasPrevious || needsLookBack (analysisAdvance))
        return false;
    return (double) hop / analysisAdvance != 1.0;
}

void PhaseVocoder::process (Spectrum* const* spectra, double analysisAdvance,
                            const Spectrum* const* derivative, const Spectrum* const* lookBack) noexcept
{
    if (restartPending || ! hasPrevious)
    {
        keepAsPrevious (spectra);
        startRotation (spectra);
        return;
    }

    // Advancing by exactly one hop keeps every rotation: with none yet there is nothing to do.
    const double stretch = (double) hop / analysisAdvance;
    if (lookBack == nullptr && stretch == 1.0 && rotationIsZero)
    {
        keepAsPrevious (spectra);
        return;
    }

    std::fill (power.begin(), power.end(), 0.0f);
    const auto& loops = ElementLoops::get();
    for (int ch = 0; ch < channels; ++ch)
        loops.addPower (power.data(), reinterpret_cast<const float*> (spectra[ch]), bins);
    findPeaks();

    peakRotation.clear();
    for (const int p : peaks)
    {
        int loudest = 0;
        for (int ch = 1; ch < channels; ++ch)
            if (norm2 (spectra[ch][p]) > norm2 (spectra[loudest][p]))
                loudest = ch;

        const Spectrum now = spectra[loudest][p];
        const Spectrum before = previous[(size_t) loudest][(size_t) p];
        double increment = 0.0; // a peak that rises out of silence keeps its rotation
        if (norm2 (before) > 0.0f)
        {
            const double sincePrevious = phaseDifference (now, before);
            const double binFrequency = binToRadiansPerSample * p;
            if (lookBack != nullptr)
            {
                const Spectrum oneHopBefore = lookBack[loudest][p];
                if (norm2 (oneHopBefore) > 0.0f)
                {
                    const double overHop = phaseDifference (now, oneHopBefore);
                    const double advance = unwrapNear (overHop, binFrequency * hop);
                    increment = advance - sincePrevious;
                }
            }
            else if (stretch != 1.0)
            {
                // Synthesis advances by the instantaneous frequency times the hop, the analysis by
                // the same frequency times its own advance: the rotation takes the difference.
                const double frequency = binFrequency - reassignmentOffset (now, derivative[loudest][p]);
                const double advance = unwrapNear (sincePrevious, frequency * analysisAdvance);
                increment = advance * (stretch - 1.0);
            }
        }
        peakRotation.push_back (wrapPhase (rotation[(size_t) p] + increment));
    }

    keepAsPrevious (spectra);
    rotateRegions (spectra);
}

void PhaseVocoder::findPeaks() noexcept
{
    // Local maxima over two bins either side, flagged branch-free so the scan vectorises, that
    // stand above the floor; the bins of those below follow a neighbouring peak. The floor lies
    // 100 dB below the loudest bin, or 6 dB above the frame's noise level (the geometric mean of
    // its bins, which its few loud bins hardly move) where that level is itself more than 46 dB
    // below the loudest bin: hiss under a note is masked, and its peaks, several in every ten
    // bins, would cost a phase measurement each. Where noise is what the frame holds (within
    // 46 dB of its loudest bin) its peaks stay, so that stretched noise keeps its level.
    const auto& loops = ElementLoops::get();
    const float* p = power.data();
    std::uint32_t loudestBits = 0;
    std::int64_t sumOfBits = 0;
    loops.bitPatternStats (p, bins, loudestBits, sumOfBits);
    float loudest;
    std::memcpy (&loudest, &loudestBits, sizeof (loudest));
    const auto noise = (float) std::exp2 ((double) sumOfBits / (double) bins * 0x1.0p-23 - 127.0);
    const float floor = std::max (1.0e-10f * loudest, std::min (4.0f * noise, 1.0e-4f * loudest));
    const std::uint8_t* flag = isPeak.data();
    const int end = bins - 2;
    loops.flagPeaks (isPeak.data(), p, 2, end, floor);
    peaks.clear();
    for (int k = 2; k < end;)
    {
        // Most bins are no peak: skip eight clear flags at a time.
        std::uint64_t eight = 1;
        if (k + 8 <= end)
            std::memcpy (&eight, flag + k, sizeof (eight));
        if (eight == 0)
        {
            k += 8;
            continue;
        }
        if (flag[k] != 0)
            peaks.push_back (k);
        ++k;
    }

    // Each peak's region runs from the quietest bin between it and the peak below (peaks lie at
    // least three bins apart, so there are at least two).
    regionStart.clear();
    for (size_t i = 0; i < peaks.size(); ++i)
        regionStart.push_back (i == 0 ? 0 : loops.firstSmallest (p, peaks[i - 1] + 1, peaks[i]));
}

void PhaseVocoder::rotateRegions (Spectrum* const* spectra) noexcept
{
    if (peaks.empty())
    {
        // No peak to lock to (a flat or silent spectrum): every bin keeps its rotation.
        for (int k = 0; k < bins; ++k)
            if (rotation[(size_t) k] != 0.0)
            {
                const Spectrum turn ((float) std::cos (rotation[(size_t) k]),
                                     (float) std::sin (rotation[(size_t) k]));
                for (int ch = 0; ch < channels; ++ch)
                    spectra[ch][k] *= turn;
            }
        return;
    }

    rotationIsZero = true;
    const auto& loops = ElementLoops::get();
    for (size_t i = 0; i < peaks.size(); ++i)
    {
        const int first = regionStart[i];
        const int last = i + 1 < peaks.size() ? regionStart[i + 1] : bins;
        const double angle = peakRotation[i];
        std::fill (rotation.begin() + first, rotation.begin() + last, angle);
        if (angle == 0.0)
            continue;
        rotationIsZero = false;
        // In single precision: the angle is within [-pi, pi), and the turn is applied in floats.
        const auto c = std::cos ((float) angle), s = std::sin ((float) angle);
        for (int ch = 0; ch < channels; ++ch)
            loops.rotate (reinterpret_cast<float*> (spectra[ch] + first), last - first, c, s);
    }
}

/** The rotation a (re)start begins with: the linear phase of the restart offset, every bin its
    own (there is no earlier grain whose peaks it could lock to). */
void PhaseVocoder::startRotation (Spectrum* const* spectra) noexcept
{
    restartPending = false;
    rotationIsZero = restartOffset == 0.0;
    if (rotationIsZero)
    {
        std::fill (rotation.begin(), rotation.end(), 0.0);
        return;
    }

    const double step = binToRadiansPerSample * restartOffset;
    for (int k = 0; k < bins; ++k)
        rotation[(size_t) k] = step * k; // within +-pi / 2: the offset is at most half a sample

    // The turn of bin k is e^(i k step), advanced bin by bin with one rotation in double precision
    // (exact far below float resolution over every bin) rather than a cosine and a sine per bin.
    const double c = std::cos (step), s = std::sin (step);
    for (int ch = 0; ch < channels; ++ch)
    {
        auto* x = reinterpret_cast<float*> (spectra[ch]);
        double re = 1.0, im = 0.0;
        for (int k = 0; k < 2 * bins; k += 2)
        {
            const auto tr = (float) re, ti = (float) im;
            const float a = x[k], b = x[k + 1];
            x[k] = a * tr - b * ti;
            x[k + 1] = a * ti + b * tr;
            const double next = re * c - im * s;
            im = re * s + im * c;
            re = next;
        }
    }
    restartOffset = 0.0;
}

void PhaseVocoder::keepAsPrevious (const Spectrum* const* spectra) noexcept
{
    for (int ch = 0; ch < channels; ++ch)
        std::memcpy (previous[(size_t) ch].data(), spectra[ch], sizeof (Spectrum) * (size_t) bins);
    hasPrevious = true;
    previousPending = false;
}

} // namespace tarnqv::stretch

#pragma once

#include "stretch/RealFft.h"

#include <cstdint>
#include <vector>

namespace tarnqv::stretch
{

/**
    Phase-locked vocoder: turns the analysis spectra of one grain (all channels) into its
    synthesis spectra, so that consecutive grains placed one hop apart on the output time line
    join without phase jumps whatever the distance between their analysis positions.

    The state is one rotation per bin, kept in double precision: synthesis = analysis x e^(i rot).
    Spectral peaks (of the power summed over channels) integrate their instantaneous frequency,
    measured on the channel that is loudest at that bin; every other bin takes the rotation of
    the peak whose region it lies in (identity phase locking). A peak's phase advance since the
    previous grain is known only modulo 2 pi; the multiple is the one nearest the advance its
    reassigned frequency (from a spectrum taken with the window's derivative) predicts, which
    stays right for window sidelobes and long analysis advances alike. Since one rotation serves all
    channels, the phase and level differences between channels are kept exactly and a stereo
    image stays put. When the analysis advance equals the hop the rotation does not change, so
    after a fresh start or a restart the output reconstructs the input exactly.

    Thread: one thread at a time (the stretcher's).
*/
class PhaseVocoder
{
public:
    PhaseVocoder (int numChannels, int fftSize, int hop);

    /** Forgets the previous grain: the next one starts from its analysis phases. */
    void reset() noexcept;

    /** The next grain starts from its analysis phases (at a transient), advanced by the linear
        phase of `offset` input samples (at most half a sample either way): the grain then carries
        its input read that much later than the whole position it was analysed at. The rotation
        of the grains after it grows from there. */
    void restartPhases (double offset = 0.0) noexcept
    {
        restartPending = true;
        restartOffset = offset;
    }

    /** True when the analysis advance (in input samples) is too far from the hop to
        measure frequencies against the previous grain; process() then needs spectra taken one
        hop before the grain. */
    bool needsLookBack (double analysisAdvance) const noexcept;

    /** True when this grain's synthesis spectra would equal its analysis spectra: after a
        (re)start at a whole position, or advancing by exactly one hop with no rotation built up.
        The caller may then skip the transforms and call passThrough() instead of process(). */
    bool passesThrough (double analysisAdvance) const noexcept;

    /** Takes a grain that passes through. Its spectra become the previous ones only when a
        later grain needs them: the caller then writes them into previousSpectrum() and calls
        previousSupplied() before process(). */
    void passThrough() noexcept;

    bool needsPrevious() const noexcept { return previousPending; }
    Spectrum* previousSpectrum (int ch) noexcept { return previous[(size_t) ch].data(); }
    void previousSupplied() noexcept { previousPending = false; }

    /** True when process() needs the spectra taken with the derivative of the analysis window
        (whenever the analysis advance differs from the hop). */
    bool needsDerivative (double analysisAdvance) const noexcept;

    /** spectra[ch] holds the analysis spectrum of channel ch and receives its synthesis spectrum.
        analysisAdvance is the distance in input samples from the previous grain's analysis
        position to this one's. derivative, when needed, holds the spectra of the same frames
        taken with the derivative of the analysis window; lookBack, when needed, the spectra of
        the same channels taken one hop before this grain. */
    void process (Spectrum* const* spectra, double analysisAdvance,
                  const Spectrum* const* derivative, const Spectrum* const* lookBack) noexcept;

private:
    void findPeaks() noexcept;
    void rotateRegions (Spectrum* const* spectra) noexcept;
    void keepAsPrevious (const Spectrum* const* spectra) noexcept;
    void startRotation (Spectrum* const* spectra) noexcept;

    int channels, bins, hop;
    double binToRadiansPerSample;
    std::vector<AlignedArray<Spectrum>> previous;
    std::vector<float> power;         // per bin, summed over channels
    std::vector<std::uint8_t> isPeak;
    std::vector<double> rotation;     // per bin, radians in [-pi, pi)
    std::vector<int> peaks;           // bins of this grain's peaks, ascending
    std::vector<double> peakRotation; // new rotation of each peak
    std::vector<int> regionStart;     // first bin of each peak's region
    bool restartPending = true, hasPrevious = false, rotationIsZero = true, previousPending = false;
    double restartOffset = 0.0;       // input samples, of the pending restart
};

} // namespace tarnqv::stretch

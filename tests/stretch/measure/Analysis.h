#pragma once

#include <vector>

namespace tarnqv::stretch::measure
{

/** SNR in dB of output against input delayed by `delay`, over output samples [delay, end). */
double delayedSnrDb (const std::vector<float>& output, const std::vector<float>& input, int delay);

/** Index of the largest |x| (the first one on ties); -1 for an empty or silent signal. */
int peakIndex (const std::vector<float>& x, int from = 0, int to = -1);

/** Position of the largest |x| in [from, to) to a thousandth of a sample, on the band-limited
    (windowed-sinc) interpolation of x around the largest sample; -1 for a silent span. */
double interpolatedPeakPosition (const std::vector<float>& x, int from, int to);

/** Frequency in Hz from a least-squares line through the linearly interpolated upward zero
    crossings in [from, to). */
double zeroCrossingFrequency (const std::vector<float>& x, double sampleRate, int from, int to);

/** Four-parameter sine fit (amplitude, phase, offset and frequency) of n samples starting at
    first, starting its search at `frequency` (Hz): the residual RMS over the fitted sine's RMS,
    in dB. */
double sineFitResidualDb (const std::vector<float>& x, int first, int n, double frequency,
                          double sampleRate);

/** What sineFitResidualDb's fit leaves of n samples from first within the band [lowHz, highHz)
    (from the Hann-windowed spectrum of the samples less the fit), over the fitted sine, as a
    ratio of powers. */
double sineFitBandResidual (const std::vector<float>& x, int first, int n, double frequency,
                            double sampleRate, double lowHz, double highHz);

/** Mean power spectrum of x over [from, to): Hann windows of `size` samples (a power of two)
    half overlapping; size / 2 + 1 bins. */
std::vector<double> averagePowerSpectrum (const std::vector<float>& x, int from, int to, int size);

/** Levels in dB of a power spectrum (as averagePowerSpectrum gives it) in the 1/3-octave bands
    centred on 1 kHz x 2^(k / 3) from lowHz to highHz. */
std::vector<double> thirdOctaveLevelsDb (const std::vector<double>& spectrum, double sampleRate,
                                         double lowHz, double highHz);

/** The worst sineFitResidualDb over windows of `window` samples stepped by `step` in [from, to). */
double worstSineFitResidualDb (const std::vector<float>& x, int from, int to, int window, int step,
                               double frequency, double sampleRate);

/** Sum of squares over [from, to), clipped to the signal. */
double energy (const std::vector<float>& x, int from, int to);

/** Decibels of a ratio of energies. */
double energyRatioDb (double numerator, double denominator);

} // namespace tarnqv::stretch::measure

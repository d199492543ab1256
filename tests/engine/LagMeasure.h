#pragma once

#include <cmath>
#include <complex>
#include <vector>

namespace tarnqv::test
{

/** In-place radix-2 FFT (size a power of two); inverse without the 1/n scale. */
inline void fft (std::vector<std::complex<double>>& x, bool inverse)
{
    const std::size_t n = x.size();
    for (std::size_t i = 1, j = 0; i < n; ++i)
    {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap (x[i], x[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1)
    {
        const double angle = (inverse ? 2.0 : -2.0) * M_PI / (double) len;
        const std::complex<double> step (std::cos (angle), std::sin (angle));
        for (std::size_t i = 0; i < n; i += len)
        {
            std::complex<double> w (1.0, 0.0);
            for (std::size_t k = 0; k < len / 2; ++k, w *= step)
            {
                const auto a = x[i + k], b = x[i + k + len / 2] * w;
                x[i + k] = a + b;
                x[i + k + len / 2] = a - b;
            }
        }
    }
}

/**
    Lag in samples of `copy` against `reference` around the window of windowLength samples that
    starts at position: copy[position + i + lag] ~ reference[position + i], searched within
    +-maxLag. Cross-correlation weighted by the phase transform (every bin of the cross spectrum
    brought to unit magnitude) on the 100-2000 Hz band: a Hann window on the reference, the copy's
    search span faded in and out over taper samples outside the span; parabolic peak
    interpolation. Both signals must hold position - maxLag - taper to position + windowLength +
    maxLag + taper.
*/
inline double measureLag (const float* reference, const float* copy, int position, int windowLength,
                          int maxLag, double sampleRate, int taper = 1024)
{
    const int spanLength = windowLength + 2 * maxLag + 2 * taper;
    std::size_t size = 1;
    while (size < (std::size_t) spanLength)
        size <<= 1;

    std::vector<std::complex<double>> a (size), b (size);
    for (int i = 0; i < windowLength; ++i)
    {
        const double hann = 0.5 - 0.5 * std::cos (2.0 * M_PI * (i + 0.5) / windowLength);
        a[(std::size_t) i] = hann * reference[position + i];
    }
    const int spanStart = position - maxLag - taper;
    for (int j = 0; j < spanLength; ++j)
    {
        const int edge = std::min (j, spanLength - 1 - j);
        const double fade = edge < taper ? 0.5 - 0.5 * std::cos (M_PI * (edge + 0.5) / taper) : 1.0;
        b[(std::size_t) j] = fade * copy[spanStart + j];
    }

    fft (a, false);
    fft (b, false);
    for (std::size_t m = 0; m < size; ++m)
    {
        const double hz = (double) std::min (m, size - m) * sampleRate / (double) size;
        const auto cross = std::conj (a[m]) * b[m];
        const double magnitude = std::abs (cross);
        a[m] = (hz >= 100.0 && hz <= 2000.0 && magnitude > 1.0e-30) ? cross / magnitude
                                                                     : std::complex<double> {};
    }
    fft (a, true);

    // correlation[k] = sum over i of reference[position + i] x copy[spanStart + i + k]; the lag is
    // k - maxLag - taper.
    const int first = taper, last = taper + 2 * maxLag;
    int best = first;
    for (int k = first + 1; k <= last; ++k)
        if (a[(std::size_t) k].real() > a[(std::size_t) best].real())
            best = k;

    double offset = 0.0;
    if (best > first && best < last)
    {
        const double l = a[(std::size_t) best - 1].real(), c = a[(std::size_t) best].real(),
                     r = a[(std::size_t) best + 1].real();
        const double denominator = l - 2.0 * c + r;
        if (denominator < 0.0)
            offset = 0.5 * (l - r) / denominator;
    }
    return (double) (best - maxLag - taper) + offset;
}

} // namespace tarnqv::test

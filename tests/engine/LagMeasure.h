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
    Lag in samples of `later` against `earlier` in the window of windowLength samples starting at
    position: later[position + i] ~ earlier[position + i - lag], searched within +-maxLag.
    Cross-correlation weighted by the phase transform (every bin of the cross spectrum brought to
    unit magnitude) on the 100-2000 Hz band, Hann window on `later`, parabolic peak interpolation.
    position must be at least maxLag and position + windowLength + maxLag within both signals.
*/
inline double measureLag (const float* earlier, const float* later, int position, int windowLength,
                          int maxLag, double sampleRate)
{
    std::size_t size = 1;
    while (size < (std::size_t) (windowLength + 2 * maxLag))
        size <<= 1;

    std::vector<std::complex<double>> a (size), b (size);
    for (int i = 0; i < windowLength; ++i)
    {
        const double hann = 0.5 - 0.5 * std::cos (2.0 * M_PI * (i + 0.5) / windowLength);
        a[(std::size_t) i] = hann * later[position + i];
    }
    for (int j = 0; j < windowLength + 2 * maxLag; ++j)
        b[(std::size_t) j] = earlier[position - maxLag + j];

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

    // correlation[k] = sum over i of later[position + i] x earlier[position - maxLag + i + k].
    int best = 0;
    for (int k = 1; k <= 2 * maxLag; ++k)
        if (a[(std::size_t) k].real() > a[(std::size_t) best].real())
            best = k;

    double offset = 0.0;
    if (best > 0 && best < 2 * maxLag)
    {
        const double l = a[(std::size_t) best - 1].real(), c = a[(std::size_t) best].real(),
                     r = a[(std::size_t) best + 1].real();
        const double denominator = l - 2.0 * c + r;
        if (denominator < 0.0)
            offset = 0.5 * (l - r) / denominator;
    }
    return (double) maxLag - ((double) best + offset);
}

} // namespace tarnqv::test

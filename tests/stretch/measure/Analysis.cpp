/*
 * Turns stretcher output into numbers that a test can put a limit on: signal-to-noise ratio, peak
 * position, frequency, sine purity, spectra and energies. The sine measures share one path: a
 * small linear solver serves a least-squares fit, which is repeated to refine a sine's frequency,
 * and the fitted sine is then subtracted from the samples to leave the residual. The spectral
 * measures window their samples with the same Hann window before the transform. Ratios become
 * decibels in one function, which also settles what an empty or silent side means. No state is
 * kept between calls.
 */
#include "Analysis.h"

#include "stretch/RealFft.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace tarnqv::stretch::measure
{

namespace
{
constexpr double twoPi = 6.283185307179586476925;

/** Solves the n x n system a x = b in place by Gaussian elimination with partial pivoting. */
template <size_t n>
bool solve (std::array<std::array<double, n>, n>& a, std::array<double, n>& b)
{
    for (size_t col = 0; col < n; ++col)
    {
        size_t pivot = col;
        for (size_t r = col + 1; r < n; ++r)
            if (std::abs (a[r][col]) > std::abs (a[pivot][col]))
                pivot = r;
        // Only a column that is practically zero counts as singular. On this return a and b are
        // already partly eliminated, so the caller must not use b as a solution.
        if (std::abs (a[pivot][col]) < 1e-300)
            return false;
        std::swap (a[col], a[pivot]);
        std::swap (b[col], b[pivot]);
        for (size_t r = col + 1; r < n; ++r)
        {
            const double f = a[r][col] / a[col][col];
            for (size_t c = col; c < n; ++c)
                a[r][c] -= f * a[col][c];
            b[r] -= f * b[col];
        }
    }
    // Back substitution from the last unknown up: b[c] for c > col already holds a solved value.
    // The test col-- > 0 lets the unsigned index reach 0 without wrapping inside the body.
    for (size_t col = n; col-- > 0;)
    {
        for (size_t c = col + 1; c < n; ++c)
            b[col] -= a[col][c] * b[c];
        b[col] /= a[col][col];
    }
    return true;
}

/** Least squares of x against the given columns (functions of the centred time t). */
template <size_t n, typename Columns>
bool leastSquares (const float* x, int count, Columns&& columns, std::array<double, n>& solution)
{
    std::array<std::array<double, n>, n> normal {};
    std::array<double, n> rhs {};
    // Time runs symmetrically about zero, for example -1.5 to 1.5 for 4 samples. This keeps the
    // even cosine and odd sine columns nearly independent; whoever evaluates the fit must use the
    // same centre.
    const double centre = 0.5 * (count - 1);
    for (int i = 0; i < count; ++i)
    {
        const auto row = columns (i - centre);
        for (size_t r = 0; r < n; ++r)
        {
            rhs[r] += row[r] * x[i];
            for (size_t c = 0; c < n; ++c)
                normal[r][c] += row[r] * row[c];
        }
    }
    solution = rhs;
    return solve (normal, solution);
}

/** a cos (w t) + b sin (w t) + c, t centred on the fitted span. */
struct SineFit
{
    double a = 0.0, b = 0.0, c = 0.0, w = 0.0;

    double at (double t) const { return a * std::cos (w * t) + b * std::sin (w * t) + c; }
    double power() const { return 0.5 * (a * a + b * b); }
};

/** The four-parameter fit of sineFitResidualDb. */
SineFit fitSine (const float* data, int n, double frequency, double sampleRate)
{
    SineFit fit;
    fit.w = twoPi * frequency / sampleRate;
    std::array<double, 3> abc {};
    // With the frequency held at the starting guess the model is linear in the other three
    // parameters, so one solve gives the start for the refinement.
    leastSquares<3> (data, n, [&] (double t) { return std::array<double, 3> { std::cos (fit.w * t), std::sin (fit.w * t), 1.0 }; }, abc);
    for (int iteration = 0; iteration < 12; ++iteration)
    {
        // Gauss-Newton step on the frequency, linearised around the current fit.
        const double a = abc[0], b = abc[1];
        // The first three unknowns are the new a, b and c themselves, while the fourth is a change
        // to w. Its column is the derivative of the sine with respect to w.
        std::array<double, 4> step {};
        // For a silent input a and b are zero, which makes the fourth column zero and the system
        // singular. The loop then ends with the last values kept.
        if (! leastSquares<4> (data, n, [&] (double t)
            {
                const double c = std::cos (fit.w * t), s = std::sin (fit.w * t);
                return std::array<double, 4> { c, s, 1.0, t * (-a * s + b * c) };
            }, step))
            break;
        abc = { step[0], step[1], step[2] };
        fit.w += step[3];
        if (std::abs (step[3]) < 1e-12)
            break;
    }
    fit.a = abc[0];
    fit.b = abc[1];
    fit.c = abc[2];
    return fit;
}

// Periodic form: dividing by size rather than size - 1 makes windows that overlap by half add up
// to one.
std::vector<float> hann (int size)
{
    std::vector<float> w ((size_t) size);
    for (int i = 0; i < size; ++i)
        w[(size_t) i] = (float) (0.5 - 0.5 * std::cos (twoPi * i / size));
    return w;
}
} // namespace

double delayedSnrDb (const std::vector<float>& output, const std::vector<float>& input, int delay)
{
    double signal = 0.0, error = 0.0;
    // The first delay samples of output have no counterpart in the input and are left out. The
    // delay must not be negative.
    for (size_t i = (size_t) delay; i < output.size() && i - (size_t) delay < input.size(); ++i)
    {
        const double reference = input[i - (size_t) delay];
        signal += reference * reference;
        error += (output[i] - reference) * (output[i] - reference);
    }
    return energyRatioDb (signal, error);
}

int peakIndex (const std::vector<float>& x, int from, int to)
{
    // A negative end stands for the end of the signal, so a caller that computes its span must not
    // let the end fall below zero by accident.
    if (to < 0 || to > (int) x.size())
        to = (int) x.size();
    int best = -1;
    float bestValue = 0.0f;
    // The strict comparison against a start of zero keeps the first of equal peaks and leaves -1
    // when every sample is zero.
    for (int i = std::max (from, 0); i < to; ++i)
        if (std::abs (x[(size_t) i]) > bestValue)
        {
            bestValue = std::abs (x[(size_t) i]);
            best = i;
        }
    return best;
}

double interpolatedPeakPosition (const std::vector<float>& x, int from, int to)
{
    const int peak = peakIndex (x, from, to);
    if (peak < 0)
        return -1.0;

    // Hann-windowed sinc over 48 samples either side: far more than the few samples a
    // band-limited pulse spreads over, so the interpolation adds no bias of its own.
    constexpr int reach = 48;
    const auto at = [&] (double t)
    {
        const auto whole = (int) std::floor (t);
        double sum = 0.0;
        // Samples outside the signal count as zero. The taper reaches zero at a distance of reach
        // + 1, so samples entering or leaving the sum cause no jump.
        for (int i = std::max (whole - reach, 0); i <= std::min (whole + reach, (int) x.size() - 1); ++i)
        {
            const double d = t - i;
            const double sinc = std::abs (d) < 1e-12 ? 1.0 : std::sin (0.5 * twoPi * d) / (0.5 * twoPi * d);
            sum += x[(size_t) i] * sinc * (0.5 + 0.5 * std::cos (0.5 * twoPi * d / (reach + 1)));
        }
        return sum;
    };
    // Flipping a negative pulse lets the search below look for a maximum in both cases.
    const double sign = x[(size_t) peak] < 0.0f ? -1.0 : 1.0;
    double best = peak, bestValue = -std::numeric_limits<double>::infinity();
    // Tries 2001 positions from one sample before the peak to one after, so the result can lie up
    // to a sample outside [from, to).
    for (int step = -1000; step <= 1000; ++step)
    {
        const double t = peak + step / 1000.0;
        const double value = sign * at (t);
        if (value > bestValue)
        {
            bestValue = value;
            best = t;
        }
    }
    return best;
}

double zeroCrossingFrequency (const std::vector<float>& x, double sampleRate, int from, int to)
{
    std::vector<double> times;
    for (int i = std::max (from, 1); i < std::min (to, (int) x.size()); ++i)
        if (x[(size_t) i - 1] < 0.0f && x[(size_t) i] >= 0.0f)
        {
            const double a = x[(size_t) i - 1], b = x[(size_t) i];
            // The sample before is negative and this one is not, so the divisor is never zero.
            // With a = -0.25 and b = 0.75 the crossing lies 0.25 of a sample after i - 1.
            times.push_back (i - 1 + a / (a - b));
        }
    const auto n = (double) times.size();
    if (n < 2)
        return 0.0;
    double sumK = 0.0, sumT = 0.0, sumKK = 0.0, sumKT = 0.0;
    for (size_t k = 0; k < times.size(); ++k)
    {
        sumK += (double) k;
        sumT += times[k];
        sumKK += (double) k * (double) k;
        sumKT += (double) k * times[k];
    }
    // Slope of crossing time against crossing number, which uses all crossings instead of just the
    // outer two. Times 10, 20 and 30 give (3 * 80 - 3 * 60) / (3 * 5 - 3 * 3) = 10 samples per
    // period.
    const double period = (n * sumKT - sumK * sumT) / (n * sumKK - sumK * sumK);
    return sampleRate / period;
}

double sineFitResidualDb (const std::vector<float>& x, int first, int n, double frequency,
                          double sampleRate)
{
    // The span is not clipped here: first must not be negative and first + n must not pass the end
    // of x.
    const float* data = x.data() + first;
    const auto fit = fitSine (data, n, frequency, sampleRate);
    double residual = 0.0;
    const double centre = 0.5 * (n - 1);
    for (int i = 0; i < n; ++i)
    {
        const double r = data[i] - fit.at (i - centre);
        residual += r * r;
    }
    // The fitted offset c is taken out of the residual but does not count towards the sine's
    // power.
    return energyRatioDb (residual, fit.power() * n);
}

double sineFitBandResidual (const std::vector<float>& x, int first, int n, double frequency,
                            double sampleRate, double lowHz, double highHz)
{
    const float* data = x.data() + first;
    const auto fit = fitSine (data, n, frequency, sampleRate);
    const auto window = hann (n);
    RealFft fft (n);
    AlignedArray<float> frame ((size_t) n);
    AlignedArray<Spectrum> bins ((size_t) fft.numBins());
    double windowPower = 0.0;
    const double centre = 0.5 * (n - 1);
    for (int i = 0; i < n; ++i)
    {
        frame[(size_t) i] = (float) ((data[i] - fit.at (i - centre)) * window[(size_t) i]);
        windowPower += (double) window[(size_t) i] * window[(size_t) i];
    }
    fft.forward (frame.data(), bins.data());
    double band = 0.0;
    // The bins at 0 Hz and at half the sample rate are left out, as they have no mirror image and
    // the doubling below would count them twice.
    for (int k = 1; k < fft.numBins() - 1; ++k)
        if (const double f = k * sampleRate / n; f >= lowHz && f < highHz)
            band += std::norm (bins[(size_t) k]);
    // Both halves of the spectrum, as a power per sample.
    return 2.0 * band / (n * windowPower) / fit.power();
}

std::vector<double> averagePowerSpectrum (const std::vector<float>& x, int from, int to, int size)
{
    const auto window = hann (size);
    RealFft fft (size);
    AlignedArray<float> frame ((size_t) size);
    AlignedArray<Spectrum> bins ((size_t) fft.numBins());
    std::vector<double> sum ((size_t) fft.numBins(), 0.0);
    int frames = 0;
    // Only whole frames inside the clipped span are used. A span shorter than one frame gives a
    // spectrum of zeros, since the divisor below is at least 1.
    for (int first = std::max (from, 0); first + size <= std::min (to, (int) x.size()); first += size / 2, ++frames)
    {
        for (int i = 0; i < size; ++i)
            frame[(size_t) i] = x[(size_t) (first + i)] * window[(size_t) i];
        fft.forward (frame.data(), bins.data());
        for (size_t k = 0; k < sum.size(); ++k)
            sum[k] += std::norm (bins[k]);
    }
    for (auto& s : sum)
        s /= std::max (frames, 1);
    return sum;
}

std::vector<double> thirdOctaveLevelsDb (const std::vector<double>& spectrum, double sampleRate,
                                         double lowHz, double highHz)
{
    // The last bin lies at half the sample rate: 2049 bins at 48000 Hz are 24000 / 2048, about
    // 11.72 Hz, apart. The edges lie a sixth of an octave either side of a centre.
    const double binHz = 0.5 * sampleRate / (double) (spectrum.size() - 1), edge = std::pow (2.0, 1.0 / 6.0);
    std::vector<double> levels;
    for (int k = -30; k <= 15; ++k)
    {
        const double centre = 1000.0 * std::pow (2.0, k / 3.0);
        if (centre < lowHz || centre > highHz)
            continue;
        double power = 0.0;
        // The upper edge is exclusive so that neighbouring bands do not share a bin. A band too
        // narrow to hold a bin has no power and comes out as minus infinity.
        for (size_t bin = 1; bin + 1 < spectrum.size(); ++bin)
            if (const double f = (double) bin * binHz; f >= centre / edge && f < centre * edge)
                power += spectrum[bin];
        levels.push_back (energyRatioDb (power, 1.0));
    }
    return levels;
}

double worstSineFitResidualDb (const std::vector<float>& x, int from, int to, int window, int step,
                               double frequency, double sampleRate)
{
    // Stays at minus infinity when no whole window fits, which would meet any upper limit, so the
    // span must hold at least one window.
    double worst = -std::numeric_limits<double>::infinity();
    for (int first = from; first + window <= std::min (to, (int) x.size()); first += step)
        worst = std::max (worst, sineFitResidualDb (x, first, window, frequency, sampleRate));
    return worst;
}

double energy (const std::vector<float>& x, int from, int to)
{
    double sum = 0.0;
    for (int i = std::max (from, 0); i < std::min (to, (int) x.size()); ++i)
        sum += (double) x[(size_t) i] * x[(size_t) i];
    return sum;
}

double energyRatioDb (double numerator, double denominator)
{
    // Something over nothing is plus infinity, as for an error-free signal, and nothing over
    // nothing is 0 dB. Both cases, and a zero numerator, are settled before the logarithm.
    if (denominator <= 0.0)
        return numerator > 0.0 ? std::numeric_limits<double>::infinity() : 0.0;
    if (numerator <= 0.0)
        return -std::numeric_limits<double>::infinity();
    return 10.0 * std::log10 (numerator / denominator);
}

} // namespace tarnqv::stretch::measure

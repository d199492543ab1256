#include "stretch/SpectralStretcher.h"

#include "stretch/PowerOfTwo.h"
#include "stretch/SincKernel.h"
#include "stretch/StretchCore.h"

#include <algorithm>
#include <cmath>

namespace tarnqv::stretch
{

namespace
{
/** The block is the whole latency, shared between input latency (the half window the grains
    read ahead of their centre) and output latency (the half window they reach ahead on the
    grain line, plus the interpolator's taps, at pitches down to minFullPitch). The window is as
    long as that allows, inside the next power-of-two FFT. */
StretchLayout spectralLayout (int numChannels, int blockLength, int interval)
{
    constexpr double minFullPitch = 0.98;
    const auto outputLatencyFor = [] (int half)
    { return (int) std::ceil ((half + SincKernel::tapsAfter + 2) / minFullPitch) - 1; };
    int half = blockLength / 2;
    while (half > 1 && blockLength - outputLatencyFor (half) < half + 1)
        --half;

    StretchLayout l;
    l.numChannels = numChannels;
    l.grainLength = 2 * half;
    l.fftSize = nextPowerOfTwo (l.grainLength);
    l.hop = interval;
    l.outputLatency = outputLatencyFor (half);
    l.inputLatency = blockLength - l.outputLatency;
    return l;
}
} // namespace

struct SpectralStretcher::Impl
{
    std::uint32_t seed = 0;
    std::unique_ptr<StretchCore> core;
    float factor = 1.0f;
};

SpectralStretcher::SpectralStretcher (std::uint32_t randomSeed) : pimpl (std::make_unique<Impl>())
{
    pimpl->seed = randomSeed;
}

SpectralStretcher::~SpectralStretcher() = default;

bool SpectralStretcher::configure (int numChannels, int blockLength, int interval,
                                   bool splitComputation)
{
    constexpr int minimumBlock = 64;
    if (splitComputation || numChannels < 1 || blockLength < minimumBlock || interval < 1
        || interval > spectralLayout (numChannels, blockLength, interval).grainLength / 2)
        return false;
    pimpl->core = std::make_unique<StretchCore> (spectralLayout (numChannels, blockLength, interval));
    return true;
}

void SpectralStretcher::setTransposeFactor (float factor, float) noexcept
{
    pimpl->factor = factor;
}

void SpectralStretcher::setTransposeSemitones (float semitones, float tonalityLimit) noexcept
{
    setTransposeFactor (std::pow (2.0f, semitones / 12.0f), tonalityLimit);
}

std::uint32_t SpectralStretcher::seed() const noexcept { return pimpl->seed; }

int SpectralStretcher::inputLatency() const noexcept
{
    return pimpl->core != nullptr ? pimpl->core->sizes().inputLatency : 0;
}

int SpectralStretcher::outputLatency() const noexcept
{
    return pimpl->core != nullptr ? pimpl->core->sizes().outputLatency : 0;
}

void SpectralStretcher::process (const float* const* inputs, int inputFrames,
                                 float* const* outputs, int outputFrames) noexcept
{
    if (pimpl->core != nullptr)
        pimpl->core->process (inputs, inputFrames, outputs, outputFrames, (double) pimpl->factor);
}

} // namespace tarnqv::stretch

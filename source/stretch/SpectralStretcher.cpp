#include "stretch/SpectralStretcher.h"

#include "stretch/StandInDelay.h"

#include <algorithm>
#include <cmath>

namespace tarnqv::stretch
{

struct SpectralStretcher::Impl
{
    int channels = 1, block = 0;
    float factor = 1.0f;
    detail::StandInDelay delay;
};

SpectralStretcher::SpectralStretcher (std::uint32_t) : pimpl (std::make_unique<Impl>()) {}
SpectralStretcher::~SpectralStretcher() = default;

bool SpectralStretcher::configure (int numChannels, int blockLength, int, bool splitComputation)
{
    if (splitComputation || blockLength < 1)
        return false;
    pimpl->channels = std::max (1, numChannels);
    pimpl->block = blockLength;
    pimpl->delay.prepare (pimpl->channels, blockLength);
    return true;
}

void SpectralStretcher::setTransposeFactor (float factor, float) noexcept { pimpl->factor = factor; }

void SpectralStretcher::setTransposeSemitones (float semitones, float tonalityLimit) noexcept
{
    setTransposeFactor (std::pow (2.0f, semitones / 12.0f), tonalityLimit);
}

int SpectralStretcher::inputLatency() const noexcept { return pimpl->block / 2; }
int SpectralStretcher::outputLatency() const noexcept { return pimpl->block - pimpl->block / 2; }

void SpectralStretcher::process (const float* const* inputs, int inputFrames,
                                 float* const* outputs, int outputFrames) noexcept
{
    pimpl->delay.process (inputs, inputFrames, outputs, outputFrames);
}

} // namespace tarnqv::stretch

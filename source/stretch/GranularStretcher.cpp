#include "stretch/GranularStretcher.h"

#include "stretch/StandInDelay.h"

#include <algorithm>
#include <cmath>

namespace tarnqv::stretch
{

struct GranularStretcher::Impl
{
    SampleRates rates;
    int channels = 1;
    int latency = 0;
    detail::StandInDelay delay;
};

GranularStretcher::GranularStretcher (SampleRates rates, int numChannels, int log2HopAdjust)
    : pimpl (std::make_unique<Impl>())
{
    pimpl->rates = rates;
    pimpl->channels = std::max (1, numChannels);
    pimpl->latency = latencyFor (rates.input);
    if (log2HopAdjust > 0)
        pimpl->latency <<= log2HopAdjust;
    else if (log2HopAdjust < 0)
        pimpl->latency >>= -log2HopAdjust;
    pimpl->delay.prepare (pimpl->channels, pimpl->latency);
}

GranularStretcher::~GranularStretcher() = default;

int GranularStretcher::latencyFor (double sampleRate) noexcept
{
    const int log2Rate = sampleRate > 0.0 ? (int) std::floor (std::log2 (sampleRate)) : 0;
    return 19 << (std::max (log2Rate, 6) - 6);
}

int GranularStretcher::latencySamples() const noexcept { return pimpl->latency; }
int GranularStretcher::numChannels() const noexcept { return pimpl->channels; }
SampleRates GranularStretcher::sampleRates() const noexcept { return pimpl->rates; }

struct GranularStream::Impl
{
    GranularStretcher* stretcher = nullptr;
    double requested = 0.0;
    long long written = 0;
};

GranularStream::GranularStream (GranularStretcher& stretcher, int, int)
    : pimpl (std::make_unique<Impl>())
{
    pimpl->stretcher = &stretcher;
}

GranularStream::~GranularStream() = default;

int GranularStream::process (const float* const* inputPointers, float* const* outputPointers,
                             int inputFrameCount, double outputFrameCount, double) noexcept
{
    pimpl->requested += outputFrameCount;
    const auto due = std::lround (pimpl->requested) - pimpl->written;
    const int frames = (int) std::min<long long> (due, maxOutputFrames);
    pimpl->stretcher->pimpl->delay.process (inputPointers, inputFrameCount, outputPointers,
                                            std::max (frames, 0));
    if (frames > 0)
        pimpl->written += frames;
    return frames;
}

} // namespace tarnqv::stretch

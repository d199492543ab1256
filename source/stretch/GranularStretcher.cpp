#include "stretch/GranularStretcher.h"

#include "stretch/StretchCore.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarnqv::stretch
{

namespace
{
/** log2 of the hop at a sample rate: 2^(floor(log2 rate) - 6), at least 1 sample. */
int log2Hop (double sampleRate, int log2HopAdjust)
{
    const int log2Rate = sampleRate >= 1.0 ? (int) std::floor (std::log2 (sampleRate)) : 0;
    return std::clamp (std::max (log2Rate, 6) - 6 + log2HopAdjust, 0, 16);
}

/** Grains of eight hops. The output follows the grain line by half a grain plus the
    interpolator's taps and a small margin (so full windows down to about -19 cents), which keeps
    the time map as current as a grain allows; the rest of the nineteen hops of latency is input
    look-ahead, far more than the half grain the grains reach ahead of their centre. */
StretchLayout granularLayout (int numChannels, int hop)
{
    StretchLayout l;
    l.numChannels = numChannels;
    l.hop = hop;
    l.grainLength = 8 * hop;
    l.fftSize = 8 * hop;
    l.outputLatency = 4 * hop + 32;
    l.inputLatency = 19 * hop - l.outputLatency;
    return l;
}
} // namespace

struct GranularStretcher::Impl
{
    Impl (SampleRates r, int channels, int hop)
        : rates (r), core (granularLayout (channels, hop)) {}

    SampleRates rates;
    StretchCore core;
};

GranularStretcher::GranularStretcher (SampleRates rates, int numChannels, int log2HopAdjust)
    : pimpl (std::make_unique<Impl> (rates, std::max (1, numChannels),
                                     1 << log2Hop (rates.input, log2HopAdjust)))
{
}

GranularStretcher::~GranularStretcher() = default;

int GranularStretcher::latencyFor (double sampleRate) noexcept
{
    return 19 << log2Hop (sampleRate, 0);
}

int GranularStretcher::latencySamples() const noexcept { return pimpl->core.latency(); }
int GranularStretcher::outputLatencySamples() const noexcept { return pimpl->core.sizes().outputLatency; }
int GranularStretcher::numChannels() const noexcept { return pimpl->core.sizes().numChannels; }
SampleRates GranularStretcher::sampleRates() const noexcept { return pimpl->rates; }

struct GranularStream::Impl
{
    StretchCore* core = nullptr;
    // All frames requested so far, as a whole part and a fraction in [0, 1), so the sum keeps
    // its precision however long the stream runs.
    std::int64_t requestedWhole = 0;
    double requestedFraction = 0.0;
    std::int64_t written = 0;
};

GranularStream::GranularStream (GranularStretcher& stretcher, int, int)
    : pimpl (std::make_unique<Impl>())
{
    pimpl->core = &stretcher.pimpl->core;
    pimpl->core->reset();
}

GranularStream::~GranularStream() = default;

int GranularStream::process (const float* const* inputPointers, float* const* outputPointers,
                             int inputFrameCount, double outputFrameCount, double pitchRatio) noexcept
{
    auto& s = *pimpl;
    if (std::isfinite (outputFrameCount))
    {
        s.requestedFraction += outputFrameCount;
        const double whole = std::floor (s.requestedFraction);
        s.requestedWhole += (std::int64_t) whole;
        s.requestedFraction -= whole;
    }

    const std::int64_t due = s.requestedWhole + (s.requestedFraction >= 0.5 ? 1 : 0) - s.written;
    const int frames = (int) std::clamp<std::int64_t> (due, std::numeric_limits<int>::min(),
                                                       maxOutputFrames);
    s.core->process (inputPointers, std::max (inputFrameCount, 0), outputPointers,
                     std::max (frames, 0), pitchRatio);
    if (frames > 0)
        s.written += frames;
    return frames;
}

} // namespace tarnqv::stretch

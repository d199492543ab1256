/*
 * Puts two stretchers with different calling conventions behind one chunk interface and runs whole
 * signals through them. A driver's process() writes into scratch buffers owned by the base class
 * and returns a frame count, which feed() uses to append to the growing output. Stretcher state
 * carries over from chunk to chunk, so chunks must arrive in order and a fresh measurement needs a
 * new driver.
 */
#include "StretchDrivers.h"

#include "stretch/GranularStretcher.h"
#include "stretch/SpectralStretcher.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace tarnqv::stretch::measure
{

StretchDriver::StretchDriver (int numChannels)
    : scratchBuffers ((size_t) numChannels, std::vector<float> (scratchFrames, 0.0f))
{
    // These pointers stay valid as long as the scratch buffers are never resized. A chunk's output
    // has to fit in them: 16384 frames allow a ratio of up to 64 for 256 input frames.
    for (auto& ch : scratchBuffers)
        scratchPointers.push_back (ch.data());
}

void StretchDriver::feed (const float* const* in, int numFrames, double ratio, double pitch,
                          Channels& out)
{
    const int n = process (in, numFrames, ratio, pitch);
    // Sets the channel count and keeps the samples already collected; a chunk that produced
    // nothing appends nothing.
    out.resize (scratchBuffers.size());
    for (size_t ch = 0; ch < scratchBuffers.size() && n > 0; ++ch)
        out[ch].insert (out[ch].end(), scratchBuffers[ch].begin(), scratchBuffers[ch].begin() + n);
}

namespace
{
class GranularDriver final : public StretchDriver
{
public:
    GranularDriver (int sampleRate, int numChannels)
        : StretchDriver (numChannels), stretcher (SampleRates { sampleRate, sampleRate }, numChannels, 0),
          stream (stretcher, chunkFrames, numChannels), rate (sampleRate)
    {
    }

    std::string name() const override { return "granular"; }
    int latency() const override { return GranularStretcher::latencyFor (rate); }
    int outputLatency() const override { return stretcher.outputLatencySamples(); }

    int process (const float* const* in, int numFrames, double ratio, double pitch) override
    {
        // The frame request is passed on unrounded, and a negative result is reported as no
        // frames.
        return std::max (stream.process (in, scratch(), numFrames, ratio * numFrames, pitch), 0);
    }

private:
    // Must be declared before the stream, which is constructed from it.
    GranularStretcher stretcher;
    GranularStream stream;
    int rate;
};

class SpectralDriver final : public StretchDriver
{
public:
    SpectralDriver (int sampleRate, int numChannels) : StretchDriver (numChannels), stretcher (260902)
    {
        // The block and interval lengths derive from this rate: 5760 and 1440 samples at 48 kHz.
        const auto s = (double) (float) sampleRate;
        if (! stretcher.configure (numChannels, (int) (0.12 * s), (int) (0.03 * s), false))
            throw std::runtime_error ("spectral stretcher refused its configuration");
    }

    std::string name() const override { return "spectral"; }
    int latency() const override { return stretcher.inputLatency() + stretcher.outputLatency(); }
    int outputLatency() const override { return stretcher.outputLatency(); }

    int process (const float* const* in, int numFrames, double ratio, double pitch) override
    {
        // The engine's rule: keep the fraction, never ask for fewer than 8 frames.
        const double wanted = ratio * numFrames + carry;
        // At ratio 1.3 a 256-frame chunk wants 332.8 frames: it gets 333 and carries -0.2, the
        // next wants 332.6 and gets 333, the third wants 332.4 and gets 332. When the minimum of 8
        // applies, the surplus becomes a negative carry that later chunks pay back.
        const int k = std::max ((int) std::lround (wanted), 8);
        carry = wanted - k;
        stretcher.setTransposeFactor ((float) pitch);
        stretcher.process (in, numFrames, scratch(), k);
        return k;
    }

private:
    SpectralStretcher stretcher;
    double carry = 0.0;
};
} // namespace

std::unique_ptr<StretchDriver> makeDriver (Stretcher which, int sampleRate, int numChannels)
{
    if (which == Stretcher::granular)
        return std::make_unique<GranularDriver> (sampleRate, numChannels);
    return std::make_unique<SpectralDriver> (sampleRate, numChannels);
}

const char* nameOf (Stretcher which)
{
    return which == Stretcher::granular ? "granular" : "spectral";
}

// The first channel sets the length, so there must be at least one channel and the others must be
// no shorter. The driver needs the same channel count as the input. Nothing is flushed at the end:
// frames the stretcher still holds are not in the result.
Channels run (StretchDriver& driver, const Channels& input, const RatioPattern& ratios, double pitch)
{
    Channels out (input.size());
    const int total = (int) input[0].size();
    std::vector<const float*> in (input.size());
    for (int start = 0, chunk = 0; start < total; start += chunkFrames, ++chunk)
    {
        for (size_t ch = 0; ch < input.size(); ++ch)
            in[ch] = input[ch].data() + start;
        // 1000 input frames arrive as three chunks of 256 and one of 232.
        driver.feed (in.data(), std::min (chunkFrames, total - start), ratios (chunk), pitch, out);
    }
    return out;
}

} // namespace tarnqv::stretch::measure

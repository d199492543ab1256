#include "StretchDrivers.h"

#include "stretch/GranularStretcher.h"
#include "stretch/SpectralStretcher.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace tarnqv::stretch::measure
{

namespace
{
constexpr int scratchFrames = 4096;

Channels makeScratch (int numChannels)
{
    return Channels ((size_t) numChannels, std::vector<float> (scratchFrames, 0.0f));
}

void append (const Channels& scratch, int frames, Channels& out)
{
    out.resize (scratch.size());
    for (size_t ch = 0; ch < scratch.size(); ++ch)
        out[ch].insert (out[ch].end(), scratch[ch].begin(), scratch[ch].begin() + frames);
}

std::vector<float*> pointers (Channels& c)
{
    std::vector<float*> p;
    for (auto& ch : c)
        p.push_back (ch.data());
    return p;
}

class GranularDriver final : public StretchDriver
{
public:
    GranularDriver (int sampleRate, int numChannels)
        : stretcher (SampleRates { sampleRate, sampleRate }, numChannels, 0),
          stream (stretcher, chunkFrames, numChannels), scratch (makeScratch (numChannels)),
          outs (pointers (scratch)), rate (sampleRate)
    {
    }

    std::string name() const override { return "granular"; }
    int latency() const override { return GranularStretcher::latencyFor (rate); }

    void feed (const float* const* in, int numFrames, double ratio, double pitch,
               Channels& out) override
    {
        const int n = stream.process (in, outs.data(), numFrames, ratio * numFrames, pitch);
        if (n > 0)
            append (scratch, n, out);
    }

private:
    GranularStretcher stretcher;
    GranularStream stream;
    Channels scratch;
    std::vector<float*> outs;
    int rate;
};

class SpectralDriver final : public StretchDriver
{
public:
    SpectralDriver (int sampleRate, int numChannels)
        : stretcher (260902), scratch (makeScratch (numChannels)), outs (pointers (scratch))
    {
        const auto s = (double) (float) sampleRate;
        if (! stretcher.configure (numChannels, (int) (0.12 * s), (int) (0.03 * s), false))
            throw std::runtime_error ("spectral stretcher refused its configuration");
    }

    std::string name() const override { return "spectral"; }
    int latency() const override { return stretcher.inputLatency() + stretcher.outputLatency(); }

    void feed (const float* const* in, int numFrames, double ratio, double pitch,
               Channels& out) override
    {
        // The engine's rule: keep the fraction, never ask for fewer than 8 frames.
        const double wanted = ratio * numFrames + carry;
        const int k = std::max ((int) std::lround (wanted), 8);
        carry = wanted - k;
        stretcher.setTransposeFactor ((float) pitch);
        stretcher.process (in, numFrames, outs.data(), k);
        append (scratch, k, out);
    }

private:
    SpectralStretcher stretcher;
    Channels scratch;
    std::vector<float*> outs;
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

Channels run (StretchDriver& driver, const Channels& input, const RatioPattern& ratios, double pitch)
{
    Channels out (input.size());
    const int total = (int) input[0].size();
    std::vector<const float*> in (input.size());
    for (int start = 0, chunk = 0; start < total; start += chunkFrames, ++chunk)
    {
        for (size_t ch = 0; ch < input.size(); ++ch)
            in[ch] = input[ch].data() + start;
        driver.feed (in.data(), std::min (chunkFrames, total - start), ratios (chunk), pitch, out);
    }
    return out;
}

} // namespace tarnqv::stretch::measure

/*
 * Each call stores its input in a power-of-two ring per channel, then reads output back by linear
 * interpolation at a fixed lag behind the running input count. prepare() must come first, because
 * it allocates the rings.
 */
#pragma once

// Temporary stand-in used until the real stretchers land: a varispeed read of the input history
// that keeps each stretcher's latency and time map exactly (pitch follows the time ratio).

#include <cmath>
#include <cstdint>
#include <vector>

namespace tarnqv::stretch::detail
{

class StandInDelay
{
public:
    void prepare (int channels, int latency)
    {
        numChannels = channels < 1 ? 1 : channels;
        latencySamples = latency;
        history.assign ((size_t) numChannels, std::vector<float> (capacity, 0.0f));
        framesIn = 0;
        framesOut = 0;
    }

    void process (const float* const* in, int inFrames, float* const* out, int outFrames) noexcept
    {
        // Stored before the reads below, so output can draw on this call's own input.
        for (int i = 0; i < inFrames; ++i)
            for (int ch = 0; ch < numChannels; ++ch)
                history[(size_t) ch][(size_t) ((framesIn + i) & mask)] = in[ch][i];

        const double step = outFrames > 0 ? (double) inFrames / (double) outFrames : 0.0;
        for (int j = 0; j < outFrames; ++j)
        {
            const double pos = (double) framesIn + j * step - latencySamples;
            // With framesIn 1000, latency 100 and step 0.5, j = 3 gives pos 901.5, midway between
            // frames 901 and 902. Floor keeps frac non-negative even while pos is below zero.
            const auto base = (std::int64_t) std::floor (pos);
            const auto frac = (float) (pos - (double) base);
            for (int ch = 0; ch < numChannels; ++ch)
            {
                const float a = read (ch, base), b = read (ch, base + 1);
                out[ch][j] = a + (b - a) * frac;
            }
        }
        // Advanced only now, since the positions above count from the call's first input frame.
        framesIn += inFrames;
        framesOut += outFrames;
    }

private:
    float read (int ch, std::int64_t pos) const noexcept
    {
        // Silence before the first input, and for frames near or past being overwritten.
        if (pos < 0 || pos >= framesIn + 256 || framesIn - pos >= capacity - 512)
            return 0.0f;
        return history[(size_t) ch][(size_t) (pos & mask)];
    }

    static constexpr std::int64_t capacity = 1 << 17, mask = capacity - 1;
    int numChannels = 1, latencySamples = 0;
    std::vector<std::vector<float>> history;
    std::int64_t framesIn = 0, framesOut = 0;
};

} // namespace tarnqv::stretch::detail

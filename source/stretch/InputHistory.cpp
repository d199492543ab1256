#include "stretch/InputHistory.h"

#include "stretch/PowerOfTwo.h"

#include <algorithm>
#include <cmath>

namespace tarnqv::stretch
{

InputHistory::InputHistory (int numChannels, int minimumCapacity)
    : size (nextPowerOfTwo (minimumCapacity)), mask (size - 1)
{
    rings.assign ((size_t) std::max (numChannels, 1), std::vector<float> ((size_t) size * 2, 0.0f));
}

void InputHistory::reset() noexcept
{
    for (auto& ring : rings)
        std::fill (ring.begin(), ring.end(), 0.0f);
    written = 0;
}

void InputHistory::push (const float* const* channels, int numFrames) noexcept
{
    for (size_t ch = 0; ch < rings.size(); ++ch)
    {
        float* ring = rings[ch].data();
        const float* in = channels[ch];
        for (int i = 0; i < numFrames; ++i)
        {
            const float x = std::isfinite (in[i]) ? in[i] : 0.0f;
            const auto at = (size_t) ((written + i) & mask);
            ring[at] = x;
            ring[at + (size_t) size] = x;
        }
    }
    written += numFrames;
}

} // namespace tarnqv::stretch

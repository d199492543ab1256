/*
 * Writes each pushed frame into both halves of its channel's doubled ring, at its absolute index
 * masked by the power-of-two size, so span() can read across the ring's end without copying.
 */
#include "stretch/InputHistory.h"

#include "stretch/ElementLoops.h"
#include "stretch/PowerOfTwo.h"

#include <algorithm>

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
    // In at most two runs per channel: up to the ring's end, then from its start.
    const auto& loops = ElementLoops::get();
    for (int done = 0; done < numFrames;)
    {
        // With size 8, written 6 and 5 new frames, the first run puts 2 at slot 6 and the second
        // puts 3 at slot 0.
        const auto at = (int) ((written + done) & mask);
        const int count = std::min (numFrames - done, size - at);
        for (size_t ch = 0; ch < rings.size(); ++ch)
        {
            float* ring = rings[ch].data() + at;
            loops.storeFinite (ring, ring + size, channels[ch] + done, count);
        }
        done += count;
    }
    // Advanced only after the copy, since every slot above is computed from the old count.
    written += numFrames;
}

} // namespace tarnqv::stretch

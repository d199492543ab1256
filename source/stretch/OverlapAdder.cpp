/*
 * Overlap-adds windowed grains into a power-of-two ring addressed by absolute sample position.
 * Samples gather per channel in sums, window weights once in weights, and finalise() divides one
 * by the other into ready. Grains must be added before finalise() passes their positions, and all
 * unfinalised positions must fit within one ring length.
 */
#include "stretch/OverlapAdder.h"

#include "stretch/ElementLoops.h"
#include "stretch/PowerOfTwo.h"

#include <algorithm>

namespace tarnqv::stretch
{

OverlapAdder::OverlapAdder (int numChannels, int minimumCapacity, float weightFloor)
    : size (nextPowerOfTwo (minimumCapacity)), mask (size - 1), floor (weightFloor)
{
    const auto channels = (size_t) std::max (numChannels, 1);
    sums.assign (channels, std::vector<float> ((size_t) size, 0.0f));
    // Twice the ring, so a read starting at index size - 1 still has size contiguous samples.
    ready.assign (channels, std::vector<float> ((size_t) size * 2, 0.0f));
    weights.assign ((size_t) size, 0.0f);
}

void OverlapAdder::reset (std::int64_t start) noexcept
{
    for (auto* group : { &sums, &ready })
        for (auto& s : *group)
            std::fill (s.begin(), s.end(), 0.0f);
    std::fill (weights.begin(), weights.end(), 0.0f);
    finalisedEnd = start;
}

/** Calls fn (ringIndex, sourceIndex, count) for the one or two contiguous runs that positions
    [first, first + n) occupy in the ring. */
template <typename Fn>
void OverlapAdder::forEachRun (std::int64_t first, int n, Fn&& fn) const noexcept
{
    // With size 8, first 6 and n 5, the runs are (6, 0, 2) and (0, 2, 3). n must not exceed size,
    // or the second run overlaps the first.
    const int start = (int) (first & mask);
    const int firstRun = std::min (n, size - start);
    fn (start, 0, firstRun);
    if (firstRun < n)
        fn (0, firstRun, n - firstRun);
}

void OverlapAdder::addSamples (int ch, std::int64_t first, const float* samples, int n) noexcept
{
    float* sum = sums[(size_t) ch].data();
    const auto& loops = ElementLoops::get();
    forEachRun (first, n, [&] (int at, int from, int count) { loops.accumulate (sum + at, samples + from, count); });
}

void OverlapAdder::addWeights (std::int64_t first, const float* w, int n) noexcept
{
    float* total = weights.data();
    const auto& loops = ElementLoops::get();
    forEachRun (first, n, [&] (int at, int from, int count) { loops.accumulate (total + at, w + from, count); });
}

void OverlapAdder::finalise (std::int64_t end) noexcept
{
    if (end <= finalisedEnd)
        return;
    // After a jump longer than the ring only the last size positions have slots: size 8, from 0 to
    // 20, handles 12 to 19.
    const int n = (int) std::min<std::int64_t> (end - finalisedEnd, size);
    float* total = weights.data();
    const auto& loops = ElementLoops::get();
    forEachRun (end - n, n, [&] (int at, int, int count)
    {
        for (size_t ch = 0; ch < sums.size(); ++ch)
        {
            float* out = ready[ch].data() + at;
            loops.normalise (out, out + size, sums[ch].data() + at, total + at, floor, count);
        }
        // Cleared only after the channel loop, since every channel divides by these same weights.
        std::fill (total + at, total + at + count, 0.0f);
    });
    finalisedEnd = end;
}

} // namespace tarnqv::stretch

#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarnqv::stretch
{

/**
    Self-normalising overlap-add on a time line of whole sample positions.

    Grains add their windowed samples per channel and their window weights (analysis times
    synthesis window) once. When no later grain can reach a position any more, finalise() turns
    it into its sum divided by its total weight, so grains may have any placement and any window
    and still reconstruct unit gain; positions whose total weight is below a floor (nothing
    covers them) become 0. Finalised samples are kept, twice in a row like the input history, so
    that a run of them is contiguous for an interpolating read.

    Thread: one thread at a time (the stretcher's).
*/
class OverlapAdder
{
public:
    OverlapAdder (int numChannels, int minimumCapacity, float weightFloor);

    /** Empties everything; positions from `start` on are the first to be finalised. */
    void reset (std::int64_t start) noexcept;

    /** Adds samples[i] to channel ch at position first + i, for i in [0, n). */
    void addSamples (int ch, std::int64_t first, const float* samples, int n) noexcept;

    /** Adds weights[i] to the total weight at position first + i. */
    void addWeights (std::int64_t first, const float* weights, int n) noexcept;

    /** Finalises every position before `end` not finalised yet, and frees its slot. */
    void finalise (std::int64_t end) noexcept;

    /** Finalised channel ch from position first on, contiguous for up to capacity() samples. */
    const float* finalised (int ch, std::int64_t first) const noexcept
    {
        return ready[(std::size_t) ch].data() + (first & mask);
    }

    int capacity() const noexcept { return size; }

private:
    template <typename Fn>
    void forEachRun (std::int64_t first, int n, Fn&& fn) const noexcept;

    int size, mask;
    float floor;
    std::vector<std::vector<float>> sums, ready;
    std::vector<float> weights;
    std::int64_t finalisedEnd = 0;
};

} // namespace tarnqv::stretch

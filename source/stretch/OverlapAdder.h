#pragma once

#include <cstdint>
#include <vector>

namespace tarnqv::stretch
{

/**
    Self-normalising overlap-add on the output time line.

    Grains add their windowed samples per channel and their window weights (analysis times
    synthesis window) once; an emitted frame is its sum divided by its total weight, so grains
    may have any placement and any window and still reconstruct unit gain. Emitting clears the
    slot for reuse. Frames whose total weight is below a floor (nothing covers them) come out as 0.

    Thread: one thread at a time (the stretcher's).
*/
class OverlapAdder
{
public:
    OverlapAdder (int numChannels, int minimumCapacity, float weightFloor);

    void reset() noexcept;

    /** Adds samples[i] to channel ch at output time first + i, for i in [0, n). */
    void addSamples (int ch, std::int64_t first, const float* samples, int n) noexcept;

    /** Adds weights[i] to the total weight at output time first + i. */
    void addWeights (std::int64_t first, const float* weights, int n) noexcept;

    /** Writes the frames at output times [first, first + n) to out[ch][outOffset + i] and
        clears them. */
    void emit (std::int64_t first, int n, float* const* out, int outOffset) noexcept;

    int capacity() const noexcept { return size; }

private:
    template <typename Fn>
    void forEachRun (std::int64_t first, int n, Fn&& fn) const noexcept;

    int size, mask;
    float floor;
    std::vector<std::vector<float>> sums;
    std::vector<float> weights;
};

} // namespace tarnqv::stretch

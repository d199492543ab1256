#pragma once

#include <cstdint>
#include <vector>

namespace tarnqv::stretch
{

/**
    The most recent input frames of every channel, addressed by absolute frame index, with
    reads at fractional positions and spacings.

    Each channel is a power-of-two ring stored twice in a row, so any span up to the capacity is
    one contiguous run of memory. Frames before the first one pushed read as silence. Fractional
    positions use a 16-tap Kaiser-windowed sinc, which is exact at whole positions.

    Thread: one thread at a time (the stretcher's).
*/
class InputHistory
{
public:
    /** Taps before and after the read position that a fractional read touches. */
    static constexpr int tapsBefore = 7, tapsAfter = 8;

    InputHistory (int numChannels, int minimumCapacity);

    void reset() noexcept;

    /** Appends frames to every channel; non-finite samples are stored as 0 so that one bad
        sample cannot poison the phase state for ever. */
    void push (const float* const* channels, int numFrames) noexcept;

    /** Index of the next frame to be pushed (the number of frames pushed so far). */
    std::int64_t end() const noexcept { return written; }

    int capacity() const noexcept { return size; }

    /** out[i] = channel ch at position start + i * step, for i in [0, n). */
    void read (int ch, double start, double step, int n, float* out) const noexcept;

    /** numFrames frames of channel ch from absolute index first, contiguous in memory. */
    const float* span (int ch, std::int64_t first) const noexcept;

private:
    int size, mask;
    std::vector<std::vector<float>> rings;
    std::int64_t written = 0;
};

} // namespace tarnqv::stretch

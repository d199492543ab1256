#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarnqv::stretch
{

/**
    The most recent input frames of every channel, addressed by absolute frame index.

    Each channel is a power-of-two ring stored twice in a row, so any span up to the capacity is
    one contiguous run of memory. Frames before the first one pushed read as silence.

    Thread: one thread at a time (the stretcher's).
*/
class InputHistory
{
public:
    InputHistory (int numChannels, int minimumCapacity);

    void reset() noexcept;

    /** Appends frames to every channel; non-finite samples are stored as 0 so that one bad
        sample cannot poison the phase state for ever. */
    void push (const float* const* channels, int numFrames) noexcept;

    /** Index of the next frame to be pushed (the number of frames pushed so far). */
    std::int64_t end() const noexcept { return written; }

    int capacity() const noexcept { return size; }

    /** Channel ch from absolute index first on, contiguous for up to capacity() frames. */
    const float* span (int ch, std::int64_t first) const noexcept
    {
        return rings[(std::size_t) ch].data() + (first & mask);
    }

private:
    int size, mask;
    std::vector<std::vector<float>> rings;
    std::int64_t written = 0;
};

} // namespace tarnqv::stretch

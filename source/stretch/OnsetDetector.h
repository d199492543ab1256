#pragma once

#include "stretch/InputHistory.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace tarnqv::stretch
{

/**
    Finds transients in the input as it arrives, ahead of the grains that will read it.

    The input is scanned in short blocks; a block whose high-passed energy (first differences,
    summed over channels) jumps well above the mean of the blocks before it marks an onset. The
    onset is placed one block before the block that rose, so that a window cut there keeps the
    whole attack on its far side. The most recent onsets are kept as input positions.

    Thread: one thread at a time (the stretcher's).
*/
class OnsetDetector
{
public:
    /** Input positions of one onset: where windows are cut, and where the attack lies. */
    struct Onset
    {
        double cut = 0.0;
        double attack = 0.0;
    };

    explicit OnsetDetector (int blockLength);

    void reset() noexcept;

    int blockLength() const noexcept { return block; }

    /** Scans every block the history has completed since the last call. */
    void scan (const InputHistory& history, int numChannels) noexcept;

    /** Calls fn (onset) for each onset whose cut lies in [from, to], in ascending order. */
    template <typename Fn>
    void forEachIn (double from, double to, Fn&& fn) const noexcept
    {
        const int count = (int) std::min<std::int64_t> (found, (std::int64_t) marks.size());
        for (int i = count; i > 0; --i)
        {
            const Onset& onset = marks[(std::size_t) ((found - i) % (std::int64_t) marks.size())];
            if (onset.cut >= from && onset.cut <= to)
                fn (onset);
        }
    }

private:
    double attackIn (const InputHistory& history, int numChannels) const noexcept;

    static constexpr int baselineBlocks = 16, refractoryBlocks = 16;
    static constexpr float riseFactor = 10.0f;

    int block;
    float floor;
    std::int64_t scanned = 0, lastOnsetBlock = -refractoryBlocks;
    std::array<float, baselineBlocks> recent {};
    int recentIndex = 0;
    std::array<Onset, 64> marks {};
    std::int64_t found = 0;
};

} // namespace tarnqv::stretch

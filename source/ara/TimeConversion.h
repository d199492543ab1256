#pragma once

#include <cmath>
#include <cstdint>

namespace tarnqv::ara
{

/** The model's one rule from time to samples: the sample position of a time in seconds at a
    sample rate is floor(time × rate + 0.5), so a time halfway between two samples rounds up. */
inline std::int64_t samplePositionAtTime (double timeSeconds, double sampleRate) noexcept
{
    return static_cast<std::int64_t> (std::floor (timeSeconds * sampleRate + 0.5));
}

} // namespace tarnqv::ara

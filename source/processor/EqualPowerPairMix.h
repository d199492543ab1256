#pragma once

#include <cmath>

namespace tarnqv::doubler
{

/** Sample i of the first `channels` channels, summed in channel order (single precision). */
inline float channelSum (const float* const* channelData, int channels, int i) noexcept
{
    float sum = 0.0f;
    for (int c = 0; c < channels; ++c)
        sum += channelData[c][i];
    return sum;
}

/** Their mean: the sum times 1 / channels. The wide pair's input and its dry are such means. */
inline float channelMean (const float* const* channelData, int channels, int i) noexcept
{
    return channelSum (channelData, channels, i) * (1.0f / (float) channels);
}

/**
    Places the wide pair's two doubles around the dry signal with an equal-power pan law. At width
    1 each double stays on its own side; at width 0 both reach both sides at cos(pi/4). The level
    scales the doubles only; the dry is added after it. All single precision.

    Thread: a value type, computed once per block on the thread that mixes.
*/
class EqualPowerPairMix
{
public:
    /** width and level are fractions already clamped to [0, 1]. */
    EqualPowerPairMix (float width, float levelFraction) noexcept
        : sinA (std::sin ((1.0f - width) * quarterPi)),
          cosA (std::cos ((1.0f - width) * quarterPi)),
          level (levelFraction)
    {
    }

    float left (float l, float r, float dry) const noexcept { return (l * cosA + r * sinA) * level + dry; }
    float right (float l, float r, float dry) const noexcept { return (l * sinA + r * cosA) * level + dry; }

    /** One output channel: the two doubles summed over their channels, averaged by
        inverseChannels and halved: (L + R) x level / 2 + dry. */
    float mono (float leftSum, float rightSum, float inverseChannels, float dry) const noexcept
    {
        return (leftSum + rightSum) * (level * 0.5f) * inverseChannels + dry;
    }

private:
    static constexpr float quarterPi = 0.785398185f;

    float sinA, cosA, level;
};

} // namespace tarnqv::doubler

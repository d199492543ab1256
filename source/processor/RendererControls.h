#pragma once

#include "engine/AsyncRenderer.h"
#include "processor/EngineValues.h"

#include <cstdint>
#include <memory>

namespace tarnqv::doubler
{

/** Hands a renderer its control values, each fraction clamped to the renderer's range in double
    precision and stored as float. On the thread that owns the renderer: block processing, or its
    builder before anyone else can reach it. */
inline void handOverControls (AsyncRenderer& renderer, double intensity, double timing, double width,
                              bool wetOnly) noexcept
{
    renderer.intensity = EngineValueRule::handOverIntensity (intensity);
    renderer.timing = EngineValueRule::handOverTiming (timing);
    renderer.width = EngineValueRule::handOverUnit (width);
    renderer.wetOnly = wetOnly;
}

/** The same for a renderer of a wide pair, which delivers its double alone: width 0, wet-only. */
inline void handOverWidePairControls (AsyncRenderer& renderer, double intensity, double timing) noexcept
{
    handOverControls (renderer, intensity, timing, 0.0, true);
}

/** One renderer of a wide pair: one channel in and out, the double alone. The intensity and
    timing are fractions, clamped here. */
inline std::unique_ptr<AsyncRenderer> makeWidePairRenderer (double sampleRate, int engineMode, double intensity,
                                                            double timing, int blockSize, std::uint32_t seed,
                                                            juce::Thread::Priority priority)
{
    auto renderer = std::make_unique<AsyncRenderer> (sampleRate, 1, 1, engineMode, intensity, blockSize, seed, priority);
    handOverWidePairControls (*renderer, intensity, timing);
    return renderer;
}

} // namespace tarnqv::doubler

#pragma once

#include "engine/EngineMode.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>

namespace tarnqv::doubler
{

/** Ids of the ten host parameters, in the order hosts list them. Saved automation refers to
    them, so they never change. */
namespace ParameterIds
{
    inline constexpr const char* mode = "mode";
    inline constexpr const char* variation = "variation";
    inline constexpr const char* intensity = "intensity";
    inline constexpr const char* timing = "timing";
    inline constexpr const char* width = "width";
    inline constexpr const char* wide = "wide";
    inline constexpr const char* wideLevel = "wide_level";
    inline constexpr const char* wetOnly = "wet_only";
    inline constexpr const char* bypass = "bypass";
    inline constexpr const char* vocalRenderer = "vocal_renderer";
}

// kVariationSeeds (engine/EngineMode.h): the seeds indexed by the variation choice, shared with
// the engine, which keys its presets on them.

/**
    The one rule by which raw parameter values (a choice's index, a bool's 0 or 1, a percentage in
    its own range) become engine values. Every site that reads the parameters applies it itself,
    at the moment it runs.

    Thread: stateless; any thread.
*/
namespace EngineValueRule
{
    /** A choice's raw value to the nearest whole number, halves away from zero. */
    inline int roundChoice (float raw) noexcept { return (int) std::lround (raw); }

    /** "ELECTRIC DI" unless mode is "UNIVERSAL"; then "UNI A" or "UNI B" from the renderer
        choice. Both choices are compared with 0, not clamped. */
    inline int engineMode (float modeRaw, float rendererRaw) noexcept
    {
        if (roundChoice (modeRaw) == 0)
            return EngineMode::electricDi;
        return roundChoice (rendererRaw) == 0 ? EngineMode::uniA : EngineMode::uniB;
    }

    inline int clampVariation (int rounded) noexcept { return std::clamp (rounded, 0, 6); }

    /** The seed of the main renderer for a rounded variation value. */
    inline std::uint32_t mainSeed (int rounded) noexcept
    {
        return kVariationSeeds[(size_t) clampVariation (rounded)];
    }

    /** The seed of the wide pair's right renderer: "DEFAULT" stands for "VAR 1", so the pair's
        two seeds always differ. The left renderer always runs without variation. */
    inline std::uint32_t rightWideSeed (int rounded) noexcept
    {
        return kVariationSeeds[(size_t) clampVariation (rounded == 0 ? 1 : rounded)];
    }

    inline constexpr std::uint32_t leftWideSeed = kDefaultVariationSeed;

    /** A percentage to a fraction, in double precision. */
    inline double fraction (float raw) noexcept { return (double) raw / 100.0; }

    /** Switches are on from 0.5. */
    inline bool isOn (float raw) noexcept { return raw >= 0.5f; }

    // Clamps applied wherever a fraction is handed over, still in double precision.
    inline float handOverIntensity (double f) noexcept { return (float) std::max (std::min (f, 2.0), 0.0); }
    inline float handOverTiming (double f) noexcept { return (float) std::max (std::min (f, 1.0), -1.0); }
    inline float handOverUnit (double f) noexcept { return (float) std::max (std::min (f, 1.0), 0.0); }
}

/** Pointers to the parameters' atomic raw values, fetched once by the processor. A missing
    pointer reads as the parameter's default.
    Thread: set in the processor's constructor; read (one atomic load per value) on any thread. */
struct RawParameterValues
{
    const std::atomic<float>* modeValue = nullptr;
    const std::atomic<float>* variationValue = nullptr;
    const std::atomic<float>* intensityValue = nullptr;
    const std::atomic<float>* timingValue = nullptr;
    const std::atomic<float>* widthValue = nullptr;
    const std::atomic<float>* wideValue = nullptr;
    const std::atomic<float>* wideLevelValue = nullptr;
    const std::atomic<float>* wetOnlyValue = nullptr;
    const std::atomic<float>* bypassValue = nullptr;
    const std::atomic<float>* vocalRendererValue = nullptr;
};

/** The parameters converted by the rule, read once (one atomic load each). The fractions are not
    yet clamped; the variation is rounded but not clamped.
    Thread: a value type, used on the thread that read it. */
struct EngineValues
{
    int engineMode = EngineMode::electricDi;
    int variation = 0;
    double intensity = 1.0;
    double timing = 0.0;
    double width = 1.0;
    bool wide = false;
    double wideLevel = 0.5;
    bool wetOnly = false;
    bool bypass = false;

    int variationIndex() const noexcept { return EngineValueRule::clampVariation (variation); }
};

/** Reads and converts all ten parameters. A raw value that is missing or not finite reads as the
    parameter's default, so a corrupt state or host value cannot reach the renderers as NaN. */
inline EngineValues readEngineValues (const RawParameterValues& raw) noexcept
{
    const auto load = [] (const std::atomic<float>* value, float fallback) noexcept
    {
        const float x = value != nullptr ? value->load (std::memory_order_relaxed) : fallback;
        return std::isfinite (x) ? x : fallback;
    };

    using namespace EngineValueRule;
    EngineValues v;
    v.engineMode = engineMode (load (raw.modeValue, 0.0f), load (raw.vocalRendererValue, 0.0f));
    v.variation = roundChoice (load (raw.variationValue, 0.0f));
    v.intensity = fraction (load (raw.intensityValue, 100.0f));
    v.timing = fraction (load (raw.timingValue, 0.0f));
    v.width = fraction (load (raw.widthValue, 100.0f));
    v.wide = isOn (load (raw.wideValue, 0.0f));
    v.wideLevel = fraction (load (raw.wideLevelValue, 50.0f));
    v.wetOnly = isOn (load (raw.wetOnlyValue, 0.0f));
    v.bypass = isOn (load (raw.bypassValue, 0.0f));
    return v;
}

} // namespace tarnqv::doubler

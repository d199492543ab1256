#pragma once

#include "processor/EngineValues.h"

#include <atomic>
#include <cstdint>

/** The nine engine values the ARA side renders with, as plain values (defaults: the parameters'
    defaults).
    Thread: a value type, used on the thread that made or loaded it. */
struct BrimoLuskARAParameterValues
{
    int engineMode = 0;
    int variationIndex = 0;
    float intensity = 1.0f;
    float timing = 0.0f;
    float width = 1.0f;
    bool wide = false;
    float wideLevel = 0.5f;
    bool wetOnly = false;
    bool bypass = false;
};

/**
    The parameter values one ARA document renders with, published by the instance that holds the
    document's editor view and read by every playback renderer of the document. syncVersion counts
    the publications (0: never synced). The nine values are not guarded as one set: a reader that
    runs during a publication may take some values of the new one and some of the previous.

    Thread: published on the host's audio thread and on the message thread, possibly at once;
    read on the audio thread. Lock-free atomics only.
*/
class BrimoLuskARAParameterState
{
public:
    std::atomic<int> engineMode { 0 };
    std::atomic<int> variationIndex { 0 };
    std::atomic<float> intensity { 1.0f };
    std::atomic<float> timing { 0.0f };
    std::atomic<float> width { 1.0f };
    std::atomic<bool> wide { false };
    std::atomic<float> wideLevel { 0.5f };
    std::atomic<bool> wetOnly { false };
    std::atomic<bool> bypass { false };
    std::atomic<std::uint64_t> syncVersion { 0 };

    /** Stores the nine values in field order, then counts the sync. */
    void publish (const BrimoLuskARAParameterValues& values) noexcept
    {
        engineMode = values.engineMode;
        variationIndex = values.variationIndex;
        intensity = values.intensity;
        timing = values.timing;
        width = values.width;
        wide = values.wide;
        wideLevel = values.wideLevel;
        wetOnly = values.wetOnly;
        bypass = values.bypass;
        ++syncVersion;
    }

    /** The nine values as they are now. */
    BrimoLuskARAParameterValues load() const noexcept
    {
        return { engineMode.load(), variationIndex.load(), intensity.load(), timing.load(), width.load(),
                 wide.load(), wideLevel.load(), wetOnly.load(), bypass.load() };
    }

    static_assert (std::atomic<int>::is_always_lock_free && std::atomic<float>::is_always_lock_free
                   && std::atomic<bool>::is_always_lock_free && std::atomic<std::uint64_t>::is_always_lock_free);
};

/** The engine values as the ARA side takes them: the variation index and the fractions clamped
    (in double precision, then narrowed). */
inline BrimoLuskARAParameterValues toAraParameterValues (const tarnqv::doubler::EngineValues& values) noexcept
{
    using namespace tarnqv::doubler::EngineValueRule;
    return { values.engineMode, values.variationIndex(), handOverIntensity (values.intensity),
             handOverTiming (values.timing), handOverUnit (values.width), values.wide,
             handOverUnit (values.wideLevel), values.wetOnly, values.bypass };
}

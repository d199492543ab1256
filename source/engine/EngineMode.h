#pragma once

#include <array>
#include <cstdint>

namespace tarnqv::doubler
{

/** The engine mode, a plain integer shared by the engine, the processor and the editor. */
namespace EngineMode
{
    constexpr int electricDi = 0; // "ELECTRIC DI": granular stretcher, electric timing model
    constexpr int uniA = 1;       // "UNI A": granular stretcher, universal timing model
    constexpr int uniB = 2;       // "UNI B": spectral stretcher, universal timing model
}

/** The variation seed that means "no variation" ("DEFAULT"). */
constexpr std::uint32_t kDefaultVariationSeed = 260902u;

/** Variation seeds by variation index: "DEFAULT", then "VAR 1" to "VAR 6". */
inline constexpr std::array<std::uint32_t, 7> kVariationSeeds { kDefaultVariationSeed, 381731u, 517903u,
                                                                112358u, 314159u, 642119u, 947521u };

} // namespace tarnqv::doubler

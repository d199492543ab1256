#pragma once

#include "StretchDrivers.h"

#include <memory>

namespace tarnqv::stretch::measure
{

/** Rubber Band's engines, for comparison: R2 ("faster") and R3 ("finer"). */
enum class RubberBandEngine
{
    faster,
    finer
};

/** Rubber Band in real-time mode, driven like our stretchers: per chunk it sets the time ratio
    and the pitch scale, processes the chunk and retrieves what is available. The start is padded
    with its preferred start pad as its header says, and the pad's length is trimmed from the
    output, so the output runs in step with the input, getStartDelay() minus the pad behind it. */
std::unique_ptr<StretchDriver> makeRubberBandDriver (RubberBandEngine engine, int sampleRate,
                                                     int numChannels, double initialPitch);

} // namespace tarnqv::stretch::measure

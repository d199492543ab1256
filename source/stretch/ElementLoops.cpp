// The baseline build of ElementLoops and the choice between it and the AVX2 build.

#include "stretch/ElementLoopBodies.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace tarnqv::stretch
{

#if BRIMOLUSK_STRETCH_AVX2
const ElementLoops& avx2ElementLoops() noexcept;
#endif

namespace
{
const ElementLoops& best() noexcept
{
#if BRIMOLUSK_STRETCH_AVX2
    // Checked at run time, as AVX2 instructions would fault on a CPU without them.
    if (__builtin_cpu_supports ("avx2"))
        return avx2ElementLoops();
#endif
    return loops;
}

bool baselineRequested() noexcept
{
    const char* value = std::getenv ("BRIMOLUSK_STRETCH_BASELINE");
    return value != nullptr && std::strcmp (value, "1") == 0;
}

std::atomic<const ElementLoops*>& current() noexcept
{
    // Initialised once, on the first call from any thread; changing the environment variable later
    // has no effect.
    static std::atomic<const ElementLoops*> chosen { baselineRequested() ? &loops : &best() };
    return chosen;
}
} // namespace

const ElementLoops& ElementLoops::get() noexcept
{
    // Relaxed order is enough: both tables are compile-time constants, so the pointer publishes no
    // other data.
    return *current().load (std::memory_order_relaxed);
}

void ElementLoops::useBaselineOnly (bool baselineOnly) noexcept
{
    current().store (baselineOnly ? &loops : &best(), std::memory_order_relaxed);
}

bool ElementLoops::usesAvx2() noexcept
{
    // loops has internal linkage, so the AVX2 build's table is a separate object with its own
    // address.
    return &get() != &loops;
}

} // namespace tarnqv::stretch

#pragma once

// The benchmarks' clock: CPU time of the calling thread, which a shared machine's load does not
// spread the way it spreads wall-clock time.

#include <ctime>

namespace tarnqv::bench
{

/** CPU time the calling thread has used, in seconds. */
inline double threadCpuSeconds()
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (double) now.tv_sec + 1.0e-9 * (double) now.tv_nsec;
}

/** The same, in milliseconds. */
inline double threadCpuMs() { return 1.0e3 * threadCpuSeconds(); }

} // namespace tarnqv::bench

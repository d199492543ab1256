/*
 * Compares the time between update calls with the audio those calls carried, and once calls come
 * fast enough latches a finding that later calls only read until a long pause or clear().
 */
#include "engine/OfflineDetector.h"

#include <algorithm>

namespace tarnqv::doubler
{

namespace
{
constexpr double minimumMeasuredMs = 16.0;
constexpr double offlineRatio = 0.35;   // wall-clock time per audio time below which calls are offline
constexpr double pauseBlocks = 32.0;
constexpr double minimumPauseMs = 500.0;
} // namespace

bool OfflineDetector::update (double nowMs, double blockMs) noexcept
{
    bool blocking = offlineDetected;

    if (lastCallMs > 0.0 && lastBlockMs > 0.0)
    {
        const double intervalMs = std::max (nowMs - lastCallMs, 0.001);
        // With 10 ms blocks the limit is 500 ms, with 20 ms blocks 640 ms.
        const double pauseLimitMs = std::max (pauseBlocks * lastBlockMs, minimumPauseMs);

        if (intervalMs > pauseLimitMs)
        {
            sumBlockMs = 0.0;
            sumIntervalMs = 0.0;
            offlineDetected = false;
            blocking = false;
        }
        else if (! offlineDetected)
        {
            sumBlockMs += lastBlockMs;
            sumIntervalMs += intervalMs;

            // Two intervals of 3 ms after 10 ms blocks give 20 ms and a ratio of 0.3, enough for a
            // finding.
            if (sumBlockMs >= minimumMeasuredMs
                && sumIntervalMs / std::max (sumBlockMs, 0.001) < offlineRatio)
                offlineDetected = true;

            blocking = offlineDetected;
        }
    }

    lastCallMs = nowMs;
    lastBlockMs = blockMs;
    return blocking;
}

void OfflineDetector::clear() noexcept
{
    *this = OfflineDetector();
}

} // namespace tarnqv::doubler

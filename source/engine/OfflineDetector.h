#pragma once

namespace tarnqv::doubler
{

/**
    Decides from the arrival times of a renderer's host blocks whether the host renders much
    faster than real time (an offline bounce that does not say so), so that the hand-off waits for
    the render thread instead of dropping out. A pure function of the times it is given: the
    caller passes the clock.

    Once at least 16 ms of blocks have arrived in less than 0.35 of their duration the finding
    stands until clear() or a pause longer than max(32 blocks, 500 ms).

    Thread: the renderer's owner's thread only.
*/
class OfflineDetector
{
public:
    /** Records a call at nowMs (high-resolution millisecond counter) carrying blockMs of audio;
        returns whether that call blocks. The interval measured here is weighed against the
        previous call's block duration. */
    bool update (double nowMs, double blockMs) noexcept;

    /** Forgets every measurement and the finding. */
    void clear() noexcept;

    bool isOfflineDetected() const noexcept { return offlineDetected; }

private:
    double lastCallMs = 0.0;     // time of the previous measured call; 0 = none
    double lastBlockMs = 0.0;    // audio duration of that call's block; 0 = none
    double sumBlockMs = 0.0;
    double sumIntervalMs = 0.0;
    bool offlineDetected = false;
};

} // namespace tarnqv::doubler

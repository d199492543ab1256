#include "engine/OfflineDetector.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using tarnqv::doubler::OfflineDetector;

struct Call
{
    double atMs;
    double blockMs;
    bool blocks;
};

void run (const char* name, const std::vector<Call>& calls)
{
    SCOPED_TRACE (name);
    OfflineDetector detector;
    for (size_t i = 0; i < calls.size(); ++i)
        EXPECT_EQ (detector.update (calls[i].atMs, calls[i].blockMs), calls[i].blocks) << "call " << i + 1;
}

constexpr double block512At48k = 512.0 * 1000.0 / 48000.0; // 10.666... ms

TEST (OfflineDetector, DecisionTable)
{
    const double b = block512At48k;

    // Ten times real time: the second call measures the first interval, the third reaches 16 ms.
    run ("offline at 10x", { { 1000, b, false }, { 1000 + b / 10, b, false },
                             { 1000 + 2 * b / 10, b, true }, { 1000 + 3 * b / 10, b, true } });

    // Real time never blocks.
    {
        std::vector<Call> calls;
        for (int i = 0; i < 50; ++i)
            calls.push_back ({ 1000 + i * b, b, false });
        run ("real time", calls);
    }

    // The threshold: calls 0.36 of their duration apart are real time, 0.34 apart offline.
    run ("ratio 0.36", { { 1000, 8, false }, { 1000 + 0.36 * 8, 8, false },
                         { 1000 + 0.72 * 8, 8, false }, { 1000 + 1.08 * 8, 8, false } });
    run ("ratio 0.34", { { 1000, 8, false }, { 1000 + 0.34 * 8, 8, false },
                         { 1000 + 0.68 * 8, 8, true } });

    // Once found, offline stays through slower calls until a pause beyond max(32 blocks, 500 ms).
    run ("stays until a pause",
         { { 1000, b, false }, { 1001, b, false }, { 1002, b, true },
           { 1002 + 20 * b, b, true },                   // slow, but no pause: still offline
           { 1002 + 20 * b + 500, b, true },             // 500 ms is not beyond the limit
           { 1002 + 20 * b + 1000.5, b, false },         // a pause: measuring again
           { 1002 + 20 * b + 1001, b, false } });

    // The pause limit follows the previous block: 32 blocks of 100 ms is 3.2 s.
    run ("long blocks", { { 1000, 100, false }, { 1001, 100, true }, { 1000 + 3000, 100, true },
                          { 1000 + 3000 + 3201, 100, false } });

    // Without a block duration (sample rate 0) nothing is measured.
    run ("no durations", { { 1000, 0, false }, { 1000.1, 0, false }, { 1000.2, 0, false },
                           { 1000.3, 0, false } });

    // Calls at the same instant count as 0.001 ms apart.
    run ("same instant", { { 1000, b, false }, { 1000, b, false }, { 1000, b, true } });
}

TEST (OfflineDetector, ClearForgetsTheFindingAndTheLastCall)
{
    OfflineDetector detector;
    detector.update (1000, 10);
    detector.update (1001, 10);
    EXPECT_TRUE (detector.update (1002, 10));
    EXPECT_TRUE (detector.isOfflineDetected());

    detector.clear();
    EXPECT_FALSE (detector.isOfflineDetected());
    EXPECT_FALSE (detector.update (1003, 10));  // no previous call: nothing measured
    EXPECT_FALSE (detector.update (1004, 10));  // 10 ms measured, below 16 ms
    EXPECT_TRUE (detector.update (1005, 10));
}
} // namespace

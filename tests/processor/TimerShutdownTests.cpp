#include "support/ProcessorHarness.h"

#include <thread>

namespace
{
using namespace tarnqv::test;

TEST (Processor, DestructionWaitsForATimerCallbackStillRunning)
{
    // Another thread delivers the timer callbacks, as the message thread does while a host
    // destroys the instance elsewhere. Each callback builds a wide pair, which takes a while.
    std::atomic<bool> delivering { true };
    std::thread messageThread ([&]
    {
        while (delivering.load())
        {
            juce::Timer::callPendingTimersSynchronously();
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    });

    for (int k = 0; k < 25; ++k)
    {
        auto p = std::make_unique<TarnDoublerAudioProcessor>();
        setParameter (*p, "wide", 1);
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (20 + k % 7);
        for (int mode = 0; std::chrono::steady_clock::now() < until; mode ^= 1)
        {
            setParameter (*p, "mode", (float) mode);
            std::this_thread::sleep_for (std::chrono::milliseconds (3));
        }
        p.reset();
    }

    delivering = false;
    messageThread.join();
}
} // namespace

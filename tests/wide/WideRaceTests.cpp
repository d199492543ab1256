#include "support/ProcessorHarness.h"

#include <thread>

namespace
{
using namespace tarnqv::test;

// The message thread's timer against the other threads that touch the wide pair. Run under
// ThreadSanitizer these must report nothing; in any build nothing may crash.

void runTimerFor (TarnDoublerAudioProcessor& p, std::atomic<bool>& stop)
{
    while (! stop.load())
    {
        p.timerCallback();
        // What an editor reads on the same thread.
        EXPECT_GE (p.getReportedLatencySamples(), 0);
        EXPECT_GT (p.getPreparedSampleRate(), 0.0);
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
}

TEST (WideRaces, TimerAgainstTheAudioThread)
{
    for (bool nonRealtime : { false, true })
    {
        auto p = makeProcessor (Layout::monoToStereo);
        setParameter (*p, "wide", 1);
        prepare (*p, 48000, 256, nonRealtime);

        std::atomic<bool> stop { false };
        std::thread timer ([&] { runTimerFor (*p, stop); });

        const auto input = noise (1, 256);
        std::mt19937 rng (7);
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (1500);
        while (std::chrono::steady_clock::now() < until)
        {
            // The host automates mode, variation and wide between blocks.
            switch (rng() % 12)
            {
                case 0: setParameter (*p, "mode", (float) (rng() % 2)); break;
                case 1: setParameter (*p, "vocal_renderer", (float) (rng() % 2)); break;
                case 2: setParameter (*p, "variation", (float) (rng() % 7)); break;
                case 3: setParameter (*p, "wide", (float) (rng() % 2)); break;
                default: break;
            }
            render (*p, input, { 256 });
        }

        stop = true;
        timer.join();
    }
}

TEST (WideRaces, TimerAgainstPrepareAndRelease)
{
    // The host prepares off the message thread while the timer builds pairs; it runs no block
    // meanwhile.
    auto p = makeProcessor (Layout::monoToStereo);
    setParameter (*p, "wide", 1);

    std::atomic<bool> stop { false };
    std::thread timer ([&] { runTimerFor (*p, stop); });

    const double rates[] { 44100, 48000, 96000, 22050 };
    const int blocks[] { 64, 512, 1024, 256 };
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (1500);
    for (int k = 0; std::chrono::steady_clock::now() < until; ++k)
    {
        setParameter (*p, "mode", (float) (k % 2));
        p->prepareToPlay (rates[k % 4], blocks[(k / 4) % 4]);
        std::this_thread::sleep_for (std::chrono::milliseconds (k % 5));
        if (k % 3 == 0)
            p->releaseResources();
    }

    stop = true;
    timer.join();

    p->prepareToPlay (96000, 128);
    EXPECT_EQ (p->getWidePairEngineMode(), (int) rawValue (*p, "mode")); // "UNI A" for "UNIVERSAL"
}
} // namespace

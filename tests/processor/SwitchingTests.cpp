// Switching what a block plays: every switch in real time without heap calls on the audio thread,
// continuous dry through all of them, dropouts filled, and the render threads' scheduling.

#include "support/AllocationCounter.h"
#include "support/ProcessorHarness.h"

#include <thread>

#if ! JUCE_WINDOWS
 #include <pthread.h>
 #include <sched.h>
#endif

namespace
{
using namespace tarnqv::test;

void selectEngineMode (TarnDoublerAudioProcessor& p, int engineMode)
{
    setParameter (p, "vocal_renderer", engineMode == 2 ? 1.0f : 0.0f);
    setParameter (p, "mode", engineMode == 0 ? 0.0f : 1.0f);
}

// Drives a processor block by block as a host does, with the message thread's timer ticking
// between blocks, and records the output, the latency each block reported and the heap calls
// made inside the audio callbacks.
class SwitchHost
{
public:
    SwitchHost (TarnDoublerAudioProcessor& processor, const juce::AudioBuffer<float>& in, int n)
        : p (processor), input (in), blockSize (n), output (2, in.getNumSamples()),
          latencyAt ((size_t) in.getNumSamples(), 0)
    {
    }

    void run (int samples, bool hostBypassed = false, int pauseMs = 0)
    {
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        for (const int end = position + samples; position < end; position += blockSize)
        {
            if (blocksDone++ % 16 == 0)
                p.timerCallback();
            block.copyFrom (0, 0, input, 0, position, blockSize);
            block.clear (1, 0, blockSize);
            {
                ScopedAllocationCounter counter;
                if (hostBypassed)
                    p.processBlockBypassed (block, midi);
                else
                    p.processBlock (block, midi);
                heapCalls += counter.heapCalls();
            }
            for (int c = 0; c < 2; ++c)
                output.copyFrom (c, position, block, c, 0, blockSize);
            std::fill_n (latencyAt.begin() + position, blockSize, p.getLatencySamples());
            if (pauseMs > 0)
                juce::Thread::sleep (pauseMs);
        }
    }

    TarnDoublerAudioProcessor& p;
    const juce::AudioBuffer<float>& input;
    const int blockSize;
    juce::AudioBuffer<float> output;
    std::vector<int> latencyAt;     // per sample, the latency its block reported
    std::int64_t heapCalls = 0;
    int position = 0;
    int blocksDone = 0;
};

TEST (Switching, EverySwitchKeepsTheDryAndRealTimeSwitchesMakeNoHeapCalls)
{
    // At intensity 0 and width 100 % channel 0 of every source is the input delayed by the
    // reported latency (the wide path at wide_level 0 too). Through every switch it must stay so,
    // except within 64 samples of a change of the latency, and never go silent.
    struct Row { int engineMode; bool blocking; };
    for (const auto row : { Row { 0, false }, Row { 1, false }, Row { 2, false }, Row { 0, true } })
    {
        SCOPED_TRACE ("mode " + std::to_string (row.engineMode) + (row.blocking ? ", blocking" : ", real time"));
        const double rate = 48000;
        const int blockSize = 256;
        auto p = makeProcessor (Layout::monoToStereo);
        setParameter (*p, "intensity", 0);
        setParameter (*p, "wide_level", 0);
        selectEngineMode (*p, row.engineMode);
        prepare (*p, rate, blockSize, row.blocking);

        const int segment = (17296 / blockSize + 24) * blockSize;  // past the longest warm-up
        const std::vector<std::pair<const char*, std::function<void()>>> switches {
            { "variation", [&] { setParameter (*p, "variation", 3); } },
            { "mode", [&] { selectEngineMode (*p, (row.engineMode + 1) % 3); } },
            { "bypass on", [&] { setParameter (*p, "bypass", 1); } },
            { "mode while bypassed", [&] { selectEngineMode (*p, (row.engineMode + 2) % 3); } },
            { "bypass off", [&] { setParameter (*p, "bypass", 0); } },
            { "wide on", [&] { setParameter (*p, "wide", 1); } },
            { "mode while wide", [&] { selectEngineMode (*p, row.engineMode); } },
            { "wide off", [&] { setParameter (*p, "wide", 0); } },
            { "host bypass", [] {} },
            { "vocal_renderer", [&] { setParameter (*p, "mode", 1); setParameter (*p, "vocal_renderer", 1); } },
            { "vocal_renderer back", [&] { setParameter (*p, "vocal_renderer", 0); } },
        };

        const auto input = noise (1, segment * (int) (switches.size() + 1), 21);
        SwitchHost host (*p, input, blockSize);
        host.run (segment);
        const auto heapCallsBeforeSwitches = host.heapCalls;
        for (const auto& [name, apply] : switches)
        {
            apply();
            host.run (segment, std::string (name) == "host bypass");
        }
        if (! row.blocking && ScopedAllocationCounter::isActive())
        {
            EXPECT_EQ (heapCallsBeforeSwitches, 0);
            EXPECT_EQ (host.heapCalls, 0);
        }

        int zeroRun = 0;
        for (int i = 0; i < host.position; ++i)
        {
            const int latency = host.latencyAt[(size_t) i];
            const bool changing = i >= blockSize && [&]
            {
                for (int back = 0; back < 64 && i - back >= blockSize; ++back)
                    if (host.latencyAt[(size_t) (i - back)] != host.latencyAt[(size_t) (i - back - 1)])
                        return true;
                return false;
            }();
            const float expected = delayedInput (input, 0, i, latency);
            const float got = host.output.getSample (0, i);
            if (! changing)
            {
                ASSERT_NEAR (got, expected, 1.0e-5f) << "sample " << i << ", segment " << i / segment;
            }
            zeroRun = got == 0.0f ? zeroRun + 1 : 0;
            if (i > latency)
            {
                ASSERT_LT (zeroRun, 16) << "a silent stretch at sample " << i;
            }
        }
    }
}

TEST (Switching, ABlockingSwitchInABlockLongerThanPreparedKeepsTheDry)
{
    // A blocking render rebuilds the main renderer in the block of a mode change or of the end of
    // a bypass; here that block (and those after it) are longer than prepareToPlay announced.
    // Intensity 0 and width 100 %: channel 0 stays the input delayed by the latency.
    struct Case { const char* name; std::function<void (TarnDoublerAudioProcessor&)> before, change; };
    const Case cases[] {
        { "mode", [] (auto&) {}, [] (auto& p) { selectEngineMode (p, 1); } },
        { "bypass off", [] (auto& p) { setParameter (p, "bypass", 1); }, [] (auto& p) { setParameter (p, "bypass", 0); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto p = makeProcessor (Layout::monoToStereo);
        setParameter (*p, "intensity", 0);
        selectEngineMode (*p, 0);
        prepare (*p, 48000, 256);
        const int latencyBefore = p->getLatencySamples();
        const int change = (latencyBefore / 256 + 4) * 256, total = change + 3 * 17296;
        const auto input = noise (1, total, 13);

        c.before (*p);
        auto out = render (*p, slice (input, 0, change), { 256 });
        c.change (*p);
        append (out, render (*p, slice (input, change, total - change), { 1024, 256, 3000 }));
        const int latencyAfter = p->getLatencySamples();

        for (int i = 0; i < total; ++i)
            if (i < change || i >= change + 64)
            {
                const float expected = delayedInput (input, 0, i, i < change ? latencyBefore : latencyAfter);
                ASSERT_NEAR (out.getSample (0, i), expected, 1.0e-5f) << "sample " << i;
            }
    }
}

TEST (Switching, ADropoutPlaysTheFillOrSilenceWithWetOnly)
{
    // Real time at the host's pace: the main renderer's thread is held, so its blocks fade out
    // and go silent; the fill takes the complement, so the dry (intensity 0: channel 0 is the
    // delayed input) carries on. With wet-only the fill is silence.
    for (bool wetOnly : { false, true })
    {
        SCOPED_TRACE (wetOnly ? "wet only" : "dry and double");
        auto p = makeProcessor (Layout::monoToStereo);
        setParameter (*p, "intensity", 0);
        setParameter (*p, "wet_only", wetOnly ? 1.0f : 0.0f);
        prepare (*p, 48000, 256, false);
        const int latency = p->getLatencySamples();
        const int lead = (latency / 256 + 8) * 256, held = 40 * 256, after = 40 * 256;
        const auto input = noise (1, lead + held + after, 5);

        SwitchHost host (*p, input, 256);
        host.run (lead, false, 3);
        p->getMainRendererForTesting()->stallRenderThreadForTesting (60000.0);
        host.run (held, false, 3);
        p->getMainRendererForTesting()->releaseRenderThreadForTesting();
        host.run (after, false, 3);

        // The renderer ran dry some blocks into the hold, and did not come back before it ended.
        const int prefill = p->getMainRendererForTesting()->getPrefillSamples();
        const int silentFrom = lead + prefill + 64, silentTo = lead + held;
        for (int i = latency; i < lead + held; ++i)
        {
            const float got = host.output.getSample (0, i);
            if (wetOnly)
            {
                if (i >= silentFrom && i < silentTo)
                {
                    ASSERT_EQ (got, 0.0f) << "sample " << i;
                }
            }
            else
            {
                ASSERT_NEAR (got, delayedInput (input, 0, i, latency), 1.0e-5f) << "sample " << i;
            }
        }
        if (wetOnly)
        {
            EXPECT_GT (host.output.getMagnitude (0, latency, lead - latency), 0.0f);
        }
    }
}

TEST (Switching, RenderThreadsFollowARealTimeHostThreadAndDropBackWhileBlocking)
{
   #if JUCE_WINDOWS
    GTEST_SKIP() << "no POSIX scheduling";
   #else
    auto p = makeProcessor (Layout::monoToStereo);
    prepare (*p, 48000, 256, false);
    const auto input = noise (1, 256);

    bool permitted = false;
    int mainPolicy = -1;
    const auto blocksOnARealTimeThread = [&] (bool nonRealtime)
    {
        std::thread audio ([&]
        {
            sched_param param {};
            param.sched_priority = 10;
            permitted = pthread_setschedparam (pthread_self(), SCHED_FIFO, &param) == 0;
            p->setNonRealtime (nonRealtime);
            juce::AudioBuffer<float> block (2, 256);
            juce::MidiBuffer midi;
            for (int k = 0; k < 4; ++k)
            {
                block.copyFrom (0, 0, input, 0, 0, 256);
                p->processBlock (block, midi);
            }
        });
        audio.join();

        auto* renderer = p->getMainRendererForTesting();
        const int wanted = nonRealtime || ! permitted ? SCHED_OTHER : SCHED_FIFO;
        for (int i = 0; i < 2000 && renderer->getSchedulingPolicyForTesting() != wanted; ++i)
        {
            renderer->notify();
            juce::Thread::sleep (1);
        }
        mainPolicy = renderer->getSchedulingPolicyForTesting();
    };

    blocksOnARealTimeThread (false);
    if (! permitted)
        GTEST_SKIP() << "real-time scheduling is not permitted here";
    EXPECT_EQ (mainPolicy, SCHED_FIFO);

    blocksOnARealTimeThread (true);
    EXPECT_EQ (mainPolicy, SCHED_OTHER) << "a blocking render runs its threads normally";
   #endif
}
} // namespace

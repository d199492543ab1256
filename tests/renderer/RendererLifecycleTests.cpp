// Construction, and a render thread that will not stop.

#include "RendererTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

#if ! JUCE_WINDOWS
 #include <pthread.h>
 #include <sched.h>
#endif

#include <climits>

namespace
{
using namespace tarnqv::test;
using tarnqv::doubler::Engine;
namespace EngineMode = tarnqv::doubler::EngineMode;

// Builds a renderer from each row and checks what it reports before any audio is fed. The expected
// prefills agree with four times the block size, held between 1024 and 8192: 64 gives 1024, 512
// gives 2048 and 2048 gives 8192. Four times INT_MAX does not fit an int, so that row guards
// against multiplying before limiting. Channel counts of 0 or less must come back as 1.
TEST (RendererLifecycle, ConstructionTable)
{
    struct Case
    {
        int channels, inputChannels, mode, blockSize;
        double rate;
        int prefill, expectedChannels, expectedInputChannels;
    };
    for (auto c : { Case { 2, 2, EngineMode::uniA, 64, 44100, 1024, 2, 2 },
                    Case { 1, 1, EngineMode::electricDi, 512, 48000, 2048, 1, 1 },
                    Case { 2, 1, EngineMode::uniB, 2048, 44100, 8192, 2, 1 },
                    Case { 2, 2, EngineMode::uniA, 1000000, 96000, 8192, 2, 2 },
                    Case { 2, 2, EngineMode::uniA, INT_MAX, 44100, 8192, 2, 2 },
                    Case { 0, 0, EngineMode::uniA, 0, 44100, 1024, 1, 1 },
                    Case { -3, -1, EngineMode::electricDi, -5, 44100, 1024, 1, 1 } })
    {
        SCOPED_TRACE (testing::Message() << "block size " << c.blockSize << ", " << c.channels << " channels");
        AsyncRenderer renderer (c.rate, c.channels, c.inputChannels, c.mode, 0.5, c.blockSize,
                                tarnqv::doubler::kDefaultVariationSeed, juce::Thread::Priority::high);
        EXPECT_EQ (renderer.getPrefillSamples(), c.prefill);
        EXPECT_EQ (renderer.getNumChannels(), c.expectedChannels);
        EXPECT_EQ (renderer.getNumInputChannels(), c.expectedInputChannels);
        EXPECT_EQ (renderer.getEngineMode(), c.mode);
        EXPECT_EQ (renderer.getSampleRate(), c.rate);
        EXPECT_TRUE (renderer.resetDone());

        // Takes expectedChannels, since the last two rows pass counts below 1. The renderer's
        // latency must be its own prefill plus the two delays that this separately built engine
        // reports.
        const Engine engine (c.rate, c.expectedChannels, c.mode, 0.5, tarnqv::doubler::kDefaultVariationSeed);
        EXPECT_EQ (renderer.getLatencySamples(),
                   c.prefill + engine.getStretcherLatencySamples() + engine.getBaseDelaySamples());

        // A new renderer already holds its whole prefill as output, has no input waiting and owes
        // the host nothing.
        const auto state = renderer.getHandOffStateForTesting();
        EXPECT_EQ (state.outputReady, c.prefill);
        EXPECT_EQ (state.inputReady, 0);
        EXPECT_EQ (state.owedSamples, 0);
    }
}

// The intensity argument is held to 0..2 and stored as a float: 3.0 becomes 2.0f and -1.0 becomes
// 0.0f. The in-range row uses 0.25, which a float holds exactly, so the plain equality below is
// valid.
TEST (RendererLifecycle, ControlValuesStartFromTheArguments)
{
    for (auto [argument, stored] : { std::pair { 3.0, 2.0f }, std::pair { -1.0, 0.0f }, std::pair { 0.25, 0.25f } })
    {
        AsyncRenderer renderer (44100, 2, 2, EngineMode::uniA, argument, 512, 517903u,
                                juce::Thread::Priority::normal);
        EXPECT_EQ (renderer.intensity.load(), stored);
        EXPECT_EQ (renderer.timing.load(), 0.0f);
        EXPECT_EQ (renderer.width.load(), 1.0f);
        EXPECT_FALSE (renderer.wetOnly.load());
        EXPECT_EQ (renderer.requestedSeed.load(), 517903u);
    }
}

TEST (RendererLifecycle, AStuckThreadTimesOutResetsAndIsParkedNotFreed)
{
    // The count is shared by all renderers in the process, so the test compares against this
    // starting value and not against 0.
    const int parkedBefore = AsyncRenderer::getNumParkedThreadsRunningForTesting();

    auto renderer = makeRenderer ({});
    // 3500 ms outlasts the 200 ms reset wait and the destructor's 2000 ms together, so the thread
    // is still stuck when the destructor gives up.
    renderer->stallRenderThreadForTesting (3500.0);
    auto block = blockOf (testSignal (2, 512), 0, 512);
    renderer->processFromHost (block, false);
    // The timings below mean something only once the thread is inside the stall, so wait up to
    // about two seconds for it to get there.
    for (int i = 0; i < 2000 && renderer->getNumStallsBegunForTesting() == 0; ++i)
        juce::Thread::sleep (1);
    ASSERT_EQ (renderer->getNumStallsBegunForTesting(), 1);

    auto started = juce::Time::getMillisecondCounterHiRes();
    EXPECT_FALSE (renderer->resetStreamAndWait (200));
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - started, 200.0);
    EXPECT_FALSE (renderer->resetDone());

    // The destructor gives up after 2000 ms and leaves the thread running with what it uses.
    started = juce::Time::getMillisecondCounterHiRes();
    renderer.reset();
    const double stopMs = juce::Time::getMillisecondCounterHiRes() - started;
    EXPECT_GE (stopMs, 1990.0);
    // About 3300 ms of the stall are left when the destructor starts, so one that waited for the
    // stall to end would exceed this limit.
    EXPECT_LT (stopMs, 3000.0);
    EXPECT_EQ (AsyncRenderer::getNumParkedThreadsRunningForTesting(), parkedBefore + 1);

    // When the stall ends the thread finishes its chunk on the parked objects and exits.
    for (int i = 0; i < 5000 && AsyncRenderer::getNumParkedThreadsRunningForTesting() > parkedBefore; ++i)
        juce::Thread::sleep (1);
    EXPECT_EQ (AsyncRenderer::getNumParkedThreadsRunningForTesting(), parkedBefore);
}
TEST (RendererLifecycle, TheRenderThreadTakesTheSchedulingItIsGiven)
{
   #if JUCE_WINDOWS
    GTEST_SKIP() << "no POSIX scheduling";
   #else
    // Permission first: a thread of this test asks for the same policy.
    bool permitted = false;
    // The probe runs on a thread of its own, so the changed policy ends with it and never reaches
    // the test runner's thread. The join comes before permitted is read, which is why a plain bool
    // is enough.
    std::thread probe ([&]
    {
        sched_param param {};
        param.sched_priority = 1;
        permitted = pthread_setschedparam (pthread_self(), SCHED_FIFO, &param) == 0;
    });
    probe.join();

    auto renderer = makeRenderer ({});
    // Polls for up to about two seconds, because the render thread takes up a new policy in its
    // own time. Each round notifies it again, so a waiting thread wakes and looks at the request.
    const auto policyBecomes = [&] (int policy)
    {
        for (int i = 0; i < 2000 && renderer->getSchedulingPolicyForTesting() != policy; ++i)
        {
            renderer->notify();
            juce::Thread::sleep (1);
        }
        return renderer->getSchedulingPolicyForTesting() == policy;
    };

    // Normal scheduling must be seen first; otherwise the later return to SCHED_OTHER would have
    // no known starting point.
    EXPECT_TRUE (policyBecomes (SCHED_OTHER));
    renderer->setRealtimePriority (1);
    if (! permitted)
    {
        // Refused: the thread stays with normal scheduling.
        for (int i = 0; i < 2000 && ! renderer->wasSchedulingRefusedForTesting(); ++i)
            juce::Thread::sleep (1);
        EXPECT_TRUE (renderer->wasSchedulingRefusedForTesting());
        EXPECT_EQ (renderer->getSchedulingPolicyForTesting(), SCHED_OTHER);
        // The skip comes after the checks above, so the refusal path is still tested on machines
        // without the permission.
        GTEST_SKIP() << "real-time scheduling is not permitted here";
    }
    EXPECT_TRUE (policyBecomes (SCHED_FIFO));
    renderer->setRealtimePriority (0);
    EXPECT_TRUE (policyBecomes (SCHED_OTHER));
   #endif
}
} // namespace

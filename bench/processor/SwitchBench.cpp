// The audio thread's cost of every switch the processor serves in real time: a paced host at
// 48 kHz with 256-sample blocks (each block handed over at its deadline, on a real-time thread
// where the system permits), a message thread ticking the processor's timer every 20 ms, and per
// switch at least 20 repetitions. For each switch: the worst block's CPU time on the audio thread
// (its own CPU clock) from the switch until the hand-over has completed, and the heap calls
// (allocations and frees of every kind) made on the audio thread in that span. Then the steady
// state's 99th-percentile block, and the process CPU of an offline "ELECTRIC DI" render of 60 s
// over the CPU of its engine's calls, at 512- and 2048-sample blocks (median of 3 runs). Offline,
// the engine runs on the host's thread, so its calls are timed where they run.
// With --tsv: one line per figure, "<name><TAB><metric><TAB><value>"; --offline: the offline
// figures only.

#include "ProcessorBenchSupport.h"
#include "support/AllocationCounter.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256, repetitions = 20;

using tarnqv::bench::processCpuSeconds;
using tarnqv::bench::setParameter;
using tarnqv::bench::threadCpuMs;

juce::AudioBuffer<float> material (double seconds) { return tarnqv::bench::demoMaterial (sampleRate, seconds); }

struct Span
{
    double worstMs = 0.0;
    std::int64_t heapCalls = 0;
};

// The host: the audio thread is the thread that calls runBlocks.
class PacedHost
{
public:
    explicit PacedHost (const juce::AudioBuffer<float>& in) : input (in)
    {
        processor.setNonRealtime (false);
        processor.prepareToPlay (sampleRate, blockSize);
        messageThread = std::thread ([this]
        {
            while (! stopping.load())
            {
                processor.timerCallback();
                std::this_thread::sleep_for (std::chrono::milliseconds (20));
            }
        });
    }

    ~PacedHost()
    {
        stopping.store (true);
        messageThread.join();
        processor.releaseResources();
    }

    Span runBlocks (int count, bool hostBypassed = false, std::vector<double>* costs = nullptr)
    {
        Span span;
        juce::MidiBuffer midi;
        for (int k = 0; k < count; ++k)
        {
            if (position + blockSize > input.getNumSamples())
                position = 0;
            block.copyFrom (0, 0, input, 0, position, blockSize);
            block.clear (1, 0, blockSize);
            position += blockSize;

            const double began = threadCpuMs();
            std::int64_t heapCalls = 0;
            {
                tarnqv::test::ScopedAllocationCounter counter;
                if (hostBypassed)
                    processor.processBlockBypassed (block, midi);
                else
                    processor.processBlock (block, midi);
                heapCalls = counter.heapCalls();
            }
            const double cost = threadCpuMs() - began;
            span.worstMs = std::max (span.worstMs, cost);
            span.heapCalls += heapCalls;
            if (costs != nullptr)
                costs->push_back (cost);

            // The next block at its deadline, as a real-time host delivers them.
            deadline += std::chrono::microseconds ((long long) (blockSize * 1.0e6 / sampleRate));
            std::this_thread::sleep_until (deadline);
        }
        return span;
    }

    TarnDoublerAudioProcessor processor;

private:
    const juce::AudioBuffer<float>& input;
    juce::AudioBuffer<float> block { 2, blockSize };
    int position = 0;
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now();
    std::atomic<bool> stopping { false };
    std::thread messageThread;
};

struct SwitchResult
{
    std::string name;
    std::vector<Span> spans;
};

void report (bool tsv, const SwitchResult& result)
{
    double worst = 0.0;
    std::int64_t heapCalls = 0;
    std::vector<double> worsts;
    for (const auto& span : result.spans)
    {
        worst = std::max (worst, span.worstMs);
        heapCalls += span.heapCalls;
        worsts.push_back (span.worstMs);
    }
    std::sort (worsts.begin(), worsts.end());
    if (tsv)
    {
        std::printf ("%s\tworst_block_ms\t%.4f\n", result.name.c_str(), worst);
        std::printf ("%s\theap_calls\t%lld\n", result.name.c_str(), (long long) heapCalls);
    }
    else
    {
        std::printf ("%-16s worst block %.4f ms (median of the %zu repetitions' worst %.4f ms), %lld heap calls\n",
                     result.name.c_str(), worst, worsts.size(), worsts[worsts.size() / 2], (long long) heapCalls);
    }
}

double offlineCpuRatio (int offlineBlockSize, const juce::AudioBuffer<float>& input)
{
    TarnDoublerAudioProcessor processor;
    setParameter (processor, "mode", 0);
    processor.setNonRealtime (true);
    processor.prepareToPlay (sampleRate, offlineBlockSize);
    auto* renderer = processor.getMainRendererForTesting();
    renderer->countEngineCpuForTesting();

    juce::AudioBuffer<float> block (2, offlineBlockSize);
    juce::MidiBuffer midi;
    const double processBegan = processCpuSeconds();
    const double audioBegan = threadCpuMs();
    const double engineBegan = renderer->getEngineCpuSecondsForTesting();
    for (int start = 0; start + offlineBlockSize <= input.getNumSamples(); start += offlineBlockSize)
    {
        block.copyFrom (0, 0, input, 0, start, offlineBlockSize);
        block.clear (1, 0, offlineBlockSize);
        processor.processBlock (block, midi);
    }
    if (processor.getMainRendererForTesting() != renderer)
    {
        std::fprintf (stderr, "the main renderer was replaced during the offline render\n");
        std::exit (1);
    }
    const double engine = renderer->getEngineCpuSecondsForTesting() - engineBegan;
    const double process = processCpuSeconds() - processBegan;
    if (std::getenv ("SWITCH_BENCH_DETAIL") != nullptr)
        std::printf ("  engine %.3f s, audio thread %.3f s, process %.3f s\n", engine, (threadCpuMs() - audioBegan) / 1000.0, process);
    processor.releaseResources();
    return engine > 0.0 ? process / engine : 0.0;
}
} // namespace

int main (int argc, char** argv)
{
    bool tsv = false, offlineOnly = false;
    for (int i = 1; i < argc; ++i)
    {
        tsv = tsv || std::strcmp (argv[i], "--tsv") == 0;
        offlineOnly = offlineOnly || std::strcmp (argv[i], "--offline") == 0;
    }
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    const auto input = material (20.0);

    // A host's audio thread runs real-time where it may.
    sched_param param {};
    param.sched_priority = 20;
    const bool realtime = pthread_setschedparam (pthread_self(), SCHED_FIFO, &param) == 0;
    if (! tsv)
        std::printf ("audio thread: %s scheduling\n", realtime ? "real-time (SCHED_FIFO 20)" : "normal");

    std::vector<SwitchResult> results;
    std::vector<double> steadyCosts;
    if (! offlineOnly)
    {
        PacedHost host (input);
        auto& p = host.processor;

        // The hand-over after a restarted main stream completes once it has delivered the
        // latency: the longest is below 17296 samples here.
        const int warmBlocks = 17296 / blockSize + 8, shortBlocks = 8;
        host.runBlocks (warmBlocks);

        // Steady state first.
        host.runBlocks (1000, false, &steadyCosts);

        const auto measure = [&] (const std::string& name, const std::function<void (int)>& apply, int blocks,
                                  bool hostBypassed = false)
        {
            SwitchResult result { name, {} };
            for (int rep = 0; rep < repetitions; ++rep)
            {
                apply (rep);
                result.spans.push_back (host.runBlocks (blocks, hostBypassed));
            }
            results.push_back (std::move (result));
        };
        const auto settle = [&] { host.runBlocks (warmBlocks); };

        measure ("mode", [&] (int rep) { setParameter (p, "mode", rep % 2 == 0 ? 1.0f : 0.0f); }, warmBlocks);

        setParameter (p, "mode", 1);
        settle();
        measure ("vocal_renderer", [&] (int rep) { setParameter (p, "vocal_renderer", rep % 2 == 0 ? 1.0f : 0.0f); },
                 warmBlocks);
        setParameter (p, "mode", 0);
        settle();

        SwitchResult bypassOn { "bypass_on", {} }, bypassOff { "bypass_off", {} };
        SwitchResult wideOn { "wide_on", {} }, wideOff { "wide_off", {} };
        SwitchResult hostOn { "host_bypass_on", {} }, hostOff { "host_bypass_off", {} };

        // The message thread builds the wide pair once; it stays while wide is off.
        setParameter (p, "wide", 1);
        settle();
        setParameter (p, "wide", 0);
        settle();

        for (int rep = 0; rep < repetitions; ++rep)
        {
            setParameter (p, "bypass", 1);
            bypassOn.spans.push_back (host.runBlocks (shortBlocks));
            setParameter (p, "bypass", 0);
            bypassOff.spans.push_back (host.runBlocks (warmBlocks));

            setParameter (p, "wide", 1);
            wideOn.spans.push_back (host.runBlocks (shortBlocks));
            setParameter (p, "wide", 0);
            wideOff.spans.push_back (host.runBlocks (warmBlocks));

            hostOn.spans.push_back (host.runBlocks (shortBlocks, true));
            hostOff.spans.push_back (host.runBlocks (warmBlocks));
        }
        for (auto* r : { &bypassOn, &bypassOff, &wideOn, &wideOff, &hostOn, &hostOff })
            results.push_back (std::move (*r));

        measure ("variation", [&] (int rep) { setParameter (p, "variation", rep % 2 == 0 ? 3.0f : 0.0f); }, shortBlocks);
    }

    // Offline renders run flat out on normal scheduling.
    param.sched_priority = 0;
    pthread_setschedparam (pthread_self(), SCHED_OTHER, &param);

    for (const auto& result : results)
        report (tsv, result);

    if (! steadyCosts.empty())
    {
        std::sort (steadyCosts.begin(), steadyCosts.end());
        const double p99 = steadyCosts[(size_t) ((double) (steadyCosts.size() - 1) * 0.99)];
        if (tsv)
            std::printf ("steady\tsteady_p99_ms\t%.4f\n", p99);
        else
            std::printf ("steady state, %zu blocks: p99 %.4f ms, median %.4f ms (budget %.3f ms)\n", steadyCosts.size(),
                         p99, steadyCosts[steadyCosts.size() / 2], blockSize * 1000.0 / sampleRate);
    }

    const auto offlineInput = material (60.0);
    for (int offlineBlockSize : { 512, 2048 })
    {
        std::vector<double> ratios;
        for (int run = 0; run < 3; ++run)
            ratios.push_back (offlineCpuRatio (offlineBlockSize, offlineInput));
        std::sort (ratios.begin(), ratios.end());
        if (tsv)
            std::printf ("offline_%d\toffline_cpu_ratio\t%.4f\n", offlineBlockSize, ratios[1]);
        else
            std::printf ("offline \"ELECTRIC DI\" 60 s at 48 kHz, %d-sample blocks: process CPU / engine CPU %.4f "
                         "(median of 3; %.4f .. %.4f)\n", offlineBlockSize, ratios[1], ratios[0], ratios[2]);
    }
    return 0;
}

// Real-time ARA playback on the audio thread: what a block costs when a clip starts in continuous
// playback, after a seek, a variation change, a mode change and a small forward gap (caught up in
// the block). The processor is bound to an ARA document of the demo phrase and driven as a paced
// real-time host at 48 kHz with 256-sample blocks. Per case, over 5 repetitions and the blocks from
// the event until the new renderers have taken over: the worst block's audio-thread CPU time (and
// wall time) and the heap calls (allocations and frees) the audio thread made.
// With --tsv: "ara_<case><TAB>worst_block_ms<TAB>v", "...<TAB>worst_block_wall_ms<TAB>v" and
// "...<TAB>heap_calls<TAB>v" per case.

#include "ProcessorBenchSupport.h"
#include "ara/host/HostDocument.h"
#include "ara/host/HostPlayHead.h"
#include "ara/host/MemoryAudioAccess.h"
#include "processor/ARADocumentController.h"
#include "support/AllocationCounter.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256, repetitions = 5, blocksAfterEvent = 80;

using tarnqv::bench::setParameter;
using tarnqv::bench::threadCpuMs;

struct Figures
{
    double worstCpuMs = 0.0, worstWallMs = 0.0;
    std::int64_t heapCalls = 0;
};

/** One bound processor playing the demo phrase (three times over) in one region from 0 s and a
    clip of it from 12 s. */
class Session
{
public:
    Session()
        : document (*createARAFactory(), access)
    {
        const auto material = tarnqv::bench::demoMaterial (sampleRate, 24.0);
        const auto* samples = material.getReadPointer (0);
        const tarnqv::ara::host::SourceChannels channels { std::vector<float> (samples, samples + material.getNumSamples()) };
        auto* source = document.addAudioSource (channels, sampleRate);

        processor.bindToARA (document.getDocumentController(), 0, 0);
        processor.getPlaybackRenderer()->addPlaybackRegion (document.addRegionCoveringSource (source, 0.0));
        auto* clip = document.addPlaybackRegion (document.addAudioModification (source), { 0.0, 4.0, clipStartSeconds, 4.0 });
        processor.getPlaybackRenderer()->addPlaybackRegion (clip);
        processor.setPlayHead (&playHead);
        processor.setNonRealtime (false);
        processor.prepareToPlay (sampleRate, blockSize);
        playHead.setPlaying (true);
        block.setSize (processor.getTotalNumOutputChannels(), blockSize);
    }

    ~Session() { processor.releaseResources(); }

    /** Plays blocks from the position on, paced at real time; measures the last `measured` of them. */
    void play (std::int64_t& position, int blocks, int measured, Figures& figures)
    {
        const auto blockTime = std::chrono::microseconds ((int) (blockSize * 1.0e6 / sampleRate));
        for (int b = 0; b < blocks; ++b, position += blockSize)
        {
            const auto due = std::chrono::steady_clock::now() + blockTime;
            playHead.setTimeInSamples (position);
            block.clear();

            const auto began = std::chrono::steady_clock::now();
            const double cpuBefore = threadCpuMs();
            std::int64_t calls = 0;
            {
                const tarnqv::test::ScopedAllocationCounter counter;
                processor.processBlock (block, midi);
                calls = counter.heapCalls();
            }
            const double cpuMs = threadCpuMs() - cpuBefore;
            const double wallMs = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - began).count();

            if (b >= blocks - measured)
            {
                figures.worstCpuMs = std::max (figures.worstCpuMs, cpuMs);
                figures.worstWallMs = std::max (figures.worstWallMs, wallMs);
                figures.heapCalls += calls;
            }
            std::this_thread::sleep_until (due);
        }
    }

    static constexpr double clipStartSeconds = 12.0;

    tarnqv::ara::host::MemoryAudioAccess access;
    tarnqv::ara::host::HostDocument document;
    tarnqv::ara::host::HostPlayHead playHead;
    TarnDoublerAudioProcessor processor;
    juce::AudioBuffer<float> block;
    juce::MidiBuffer midi;
};

Figures measure (const std::function<void (Session&, std::int64_t&)>& event, std::int64_t from)
{
    Figures figures;
    for (int r = 0; r < repetitions; ++r)
    {
        Session session;
        auto position = from;
        session.play (position, 200, 0, figures); // running, renderers in place
        event (session, position);
        session.play (position, blocksAfterEvent, blocksAfterEvent, figures);
    }
    return figures;
}
} // namespace

int main (int argc, char** argv)
{
    const bool tsv = argc > 1 && std::strcmp (argv[1], "--tsv") == 0;
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;

    const auto clipStart = (std::int64_t) (Session::clipStartSeconds * sampleRate);
    struct Case
    {
        const char* name;
        std::int64_t from;
        std::function<void (Session&, std::int64_t&)> event;
    };
    const Case cases[] {
        // Continuous playback reaches the clip's first sample 10 blocks after the event.
        { "clip_start", clipStart - (200 + 10) * blockSize, [] (Session&, std::int64_t&) {} },
        { "seek", 48000, [] (Session&, std::int64_t& position) { position += 3 * 48000; } },
        { "variation_change", 48000, [] (Session& s, std::int64_t&) { setParameter (s.processor, "variation", 3.0f); } },
        { "mode_change", 48000, [] (Session& s, std::int64_t&) { setParameter (s.processor, "mode", 1.0f); } },
        { "catch_up", 48000, [] (Session&, std::int64_t& position) { position += 4800; } },
    };

    for (const auto& c : cases)
    {
        const auto figures = measure (c.event, c.from);
        if (tsv)
        {
            std::printf ("ara_%s\tworst_block_ms\t%.4f\n", c.name, figures.worstCpuMs);
            std::printf ("ara_%s\tworst_block_wall_ms\t%.4f\n", c.name, figures.worstWallMs);
            std::printf ("ara_%s\theap_calls\t%lld\n", c.name, (long long) figures.heapCalls);
        }
        else
        {
            std::printf ("ara %-17s worst block %.3f ms CPU (%.3f ms wall), %lld heap calls\n", c.name,
                         figures.worstCpuMs, figures.worstWallMs, (long long) figures.heapCalls);
        }
        std::fflush (stdout);
    }
    return 0;
}

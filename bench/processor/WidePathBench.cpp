// CPU cost of the processor's wide path (its two mono engines with their render threads, and the
// host-side mix) against its normal path, as a percentage of one core: 20 s of the demo guitar
// phrase at 48 kHz, mono in, stereo out, 512-sample blocks, rendered non-realtime. The process's
// CPU time over all threads is taken, so the render threads count. Median of 3 runs per case.
// With --tsv: one line per case, "<path>_mode<M>_48k<TAB>cpu_percent<TAB><value>".

#include "ProcessorBenchSupport.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512, runs = 3;
constexpr double materialSeconds = 20.0;

using tarnqv::bench::processCpuSeconds;
using tarnqv::bench::setParameter;

double cpuPercentOfOneRun (bool wide, int engineMode, const juce::AudioBuffer<float>& material)
{
    TarnDoublerAudioProcessor processor;
    setParameter (processor, "wide", wide ? 1.0f : 0.0f);
    setParameter (processor, "vocal_renderer", engineMode == 2 ? 1.0f : 0.0f);
    setParameter (processor, "mode", engineMode == 0 ? 0.0f : 1.0f);
    processor.setNonRealtime (true);
    processor.prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    const double began = processCpuSeconds();
    for (int start = 0; start + blockSize <= material.getNumSamples(); start += blockSize)
    {
        block.copyFrom (0, 0, material, 0, start, blockSize);
        block.clear (1, 0, blockSize);
        processor.processBlock (block, midi);
    }
    const double busy = processCpuSeconds() - began;
    processor.releaseResources();
    return 100.0 * busy / (material.getNumSamples() / sampleRate);
}
} // namespace

int main (int argc, char** argv)
{
    const bool tsv = argc > 1 && std::strcmp (argv[1], "--tsv") == 0;
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;

    const auto material = tarnqv::bench::demoMaterial (sampleRate, materialSeconds);

    for (bool wide : { true, false })
        for (int mode = 0; mode < 3; ++mode)
        {
            std::vector<double> percents;
            for (int run = 0; run < runs; ++run)
                percents.push_back (cpuPercentOfOneRun (wide, mode, material));
            std::sort (percents.begin(), percents.end());
            const double median = percents[runs / 2];
            if (tsv)
                std::printf ("%s_mode%d_48k\tcpu_percent\t%.4f\n", wide ? "wide" : "normal", mode, median);
            else
                std::printf ("%s, EngineMode %d, 48 kHz, 512-sample blocks, mono in, stereo out: %.3f %% of one core (median of %d)\n",
                             wide ? "wide path (two mono engines)" : "normal path (one stereo engine)", mode, median, runs);
        }
    return 0;
}

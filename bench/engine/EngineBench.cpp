// Processing time of one doubling engine as a percentage of the audio's duration: each engine
// mode, mono and stereo, on 60 s of plucked material at 48 kHz in 256-sample blocks (the render
// thread's chunk), median of 5 runs. With --tsv: one line per case,
// "mode<M>_<stereo|mono>48k<TAB>cpu_percent<TAB><value>".

#include "engine/Engine.h"
#include "support/PluckedSignal.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

namespace
{
using tarnqv::doubler::Engine;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256, runs = 5;
constexpr double materialSeconds = 60.0;

double cpuPercentOfOneRun (int mode, const std::vector<std::vector<float>>& material)
{
    const int channels = (int) material.size(), length = (int) material[0].size();
    Engine engine (sampleRate, channels, mode, 1.0, tarnqv::doubler::kDefaultVariationSeed);
    juce::AudioBuffer<float> block (channels, blockSize);
    double busySeconds = 0.0;
    for (int start = 0; start + blockSize <= length; start += blockSize)
    {
        for (int ch = 0; ch < channels; ++ch)
            block.copyFrom (ch, 0, material[(std::size_t) ch].data() + start, blockSize);
        const auto began = std::chrono::steady_clock::now();
        engine.process (block, 1.0, 0.0, 1.0, false);
        busySeconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - began).count();
    }
    return 100.0 * busySeconds / (length / sampleRate);
}
} // namespace

int main (int argc, char** argv)
{
    const bool tsv = argc > 1 && std::strcmp (argv[1], "--tsv") == 0;
    const int length = (int) (materialSeconds * sampleRate);
    const std::vector<std::vector<float>> stereo {
        tarnqv::test::makePluckedNotes (sampleRate, length, 450.0, 7u),
        tarnqv::test::makePluckedNotes (sampleRate, length, 450.0, 11u)
    };
    const std::vector<std::vector<float>> mono { stereo[0] };

    for (int mode = 0; mode < 3; ++mode)
        for (const auto* material : { &stereo, &mono })
        {
            std::vector<double> percents;
            for (int run = 0; run < runs; ++run)
                percents.push_back (cpuPercentOfOneRun (mode, *material));
            std::sort (percents.begin(), percents.end());
            const double median = percents[runs / 2];
            const char* layout = material->size() > 1 ? "stereo" : "mono";
            if (tsv)
                std::printf ("mode%d_%s48k\tcpu_percent\t%.4f\n", mode, layout, median);
            else
                std::printf ("EngineMode %d, %s, 48 kHz, 256-sample blocks: %.3f %% of one core (median of %d)\n",
                             mode, layout, median, runs);
        }
    return 0;
}

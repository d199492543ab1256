// Processing time of one doubling engine as a percentage of the audio's duration: each engine
// mode, mono and stereo, on 60 s of plucked material at 48 kHz in 256-sample blocks (the render
// thread's chunk), median of 5 runs, in thread CPU time (wall-clock time on a shared machine
// spreads by up to 80 %). Beside it the FFT floor: the transforms the run performed per second
// of audio times the time of one such transform, measured in the same run, and the engine's
// ratio to it. With --tsv: lines "mode<M>_<stereo|mono>48k<TAB>cpu_percent<TAB><value>", then
// fft_floor_percent and fft_floor_ratio for the same case.

#include "BenchClock.h"
#include "engine/Engine.h"
#include "stretch/RealFft.h"
#include "support/PluckedSignal.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

namespace
{
using tarnqv::doubler::Engine;
using tarnqv::stretch::AlignedArray;
using tarnqv::stretch::RealFft;
using tarnqv::stretch::Spectrum;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256, runs = 5;
constexpr double materialSeconds = 60.0;
constexpr const char* modeNames[] = { "ELECTRIC DI", "UNI A", "UNI B" };

constexpr auto threadSeconds = tarnqv::bench::threadCpuSeconds;

template <typename T>
T median (std::vector<T> values)
{
    std::sort (values.begin(), values.end());
    return values[values.size() / 2];
}

/** Transform sizes a stretcher may use: the powers of two up to 2^16. */
constexpr int minSizeIndex = 4, maxSizeIndex = 16;

struct TransformCounts
{
    std::uint64_t forward[maxSizeIndex + 1] {}, inverse[maxSizeIndex + 1] {};
};

TransformCounts countsNow()
{
    TransformCounts c;
    for (int i = minSizeIndex; i <= maxSizeIndex; ++i)
    {
        c.forward[i] = RealFft::transformsOnThisThread (1 << i, false);
        c.inverse[i] = RealFft::transformsOnThisThread (1 << i, true);
    }
    return c;
}

/** Thread CPU seconds of one transform of a size, the median of five batches. */
double secondsPerTransform (int size, bool inverse)
{
    RealFft fft (size);
    AlignedArray<float> time ((size_t) size);
    AlignedArray<Spectrum> bins ((size_t) fft.numBins());
    std::mt19937 random (5);
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
    constexpr int perBatch = 2000;
    std::vector<double> batches;
    for (int batch = 0; batch < 5; ++batch)
    {
        for (int i = 0; i < size; ++i)
            time[(size_t) i] = uniform (random);
        fft.forward (time.data(), bins.data());
        const double start = threadSeconds();
        for (int i = 0; i < perBatch; ++i)
            if (inverse)
                fft.inverse (bins.data(), time.data()); // overwrites the bins: the work stays the same
            else
                fft.forward (time.data(), bins.data());
        batches.push_back ((threadSeconds() - start) / perBatch);
    }
    return median (batches);
}

struct Run
{
    double cpuPercent, floorPercent;
};

Run oneRun (int mode, const std::vector<std::vector<float>>& material)
{
    const int channels = (int) material.size(), length = (int) material[0].size();
    Engine engine (sampleRate, channels, mode, 1.0, tarnqv::doubler::kDefaultVariationSeed);
    juce::AudioBuffer<float> block (channels, blockSize);
    const auto before = countsNow();
    double busySeconds = 0.0;
    for (int start = 0; start + blockSize <= length; start += blockSize)
    {
        for (int ch = 0; ch < channels; ++ch)
            block.copyFrom (ch, 0, material[(std::size_t) ch].data() + start, blockSize);
        const double began = threadSeconds();
        engine.process (block, 1.0, 0.0, 1.0, false);
        busySeconds += threadSeconds() - began;
    }
    const auto after = countsNow();

    double floorSeconds = 0.0;
    for (int i = minSizeIndex; i <= maxSizeIndex; ++i)
    {
        if (const auto n = after.forward[i] - before.forward[i]; n > 0)
            floorSeconds += (double) n * secondsPerTransform (1 << i, false);
        if (const auto n = after.inverse[i] - before.inverse[i]; n > 0)
            floorSeconds += (double) n * secondsPerTransform (1 << i, true);
    }
    const double audioSeconds = length / sampleRate;
    return { 100.0 * busySeconds / audioSeconds, 100.0 * floorSeconds / audioSeconds };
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
            std::vector<double> percents, floors;
            for (int run = 0; run < runs; ++run)
            {
                const auto r = oneRun (mode, *material);
                percents.push_back (r.cpuPercent);
                floors.push_back (r.floorPercent);
            }
            const double cpu = median (percents), floor = median (floors);
            const char* layout = material->size() > 1 ? "stereo" : "mono";
            if (tsv)
                std::printf ("mode%d_%s48k\tcpu_percent\t%.4f\nmode%d_%s48k\tfft_floor_percent\t%.4f\n"
                             "mode%d_%s48k\tfft_floor_ratio\t%.2f\n",
                             mode, layout, cpu, mode, layout, floor, mode, layout, cpu / floor);
            else
                std::printf ("EngineMode %d (\"%s\"), %s, 48 kHz, 256-sample blocks: %.3f %% of one core "
                             "(median of %d), %.2f x its FFT floor of %.3f %%\n",
                             mode, modeNames[mode], layout, cpu, runs, cpu / floor, floor);
            std::fflush (stdout);
        }
    return 0;
}

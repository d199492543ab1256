/*
 * Drives a processor the way a demanding host would, as one random walk per sample rate. For each
 * block size a new processor goes through three prepare cycles, and between blocks random draws
 * decide which parameters, modes and bypass states change. The same noise loop feeds every block,
 * and each output block is checked before the next one is made. All draws come from one generator
 * seeded by the rate, so adding, removing or reordering a draw changes the sequence that follows
 * it.
 */
#include "support/ProcessorHarness.h"

#include <cfloat>

namespace
{
using namespace tarnqv::test;

// What plug-in validators do to a processor: every rate and block size, white noise, random
// parameter changes between blocks, prepare/release cycles with and without the release, engine
// mode, bypass and host-bypass switches in real-time and blocking use, and rendering-mode switches. Nothing may crash or hang, and every output sample must be a
// normal number or zero.
class HostStress : public ::testing::TestWithParam<double>
{
protected:
    struct Randomiser
    {
        std::mt19937 rng;

        float uniform (float lo, float hi) { return std::uniform_real_distribution<float> (lo, hi) (rng); }
        bool chance (double p) { return std::uniform_real_distribution<double> (0.0, 1.0) (rng) < p; }

        // Works on the normalised 0 to 1 scale, so one range suits every parameter, and switches
        // and choices can be hit as well as sliders.
        void changeOneParameter (TarnDoublerAudioProcessor& p)
        {
            auto* param = p.getParameters()[(int) (rng() % (unsigned) p.getParameters().size())];
            param->setValueNotifyingHost (uniform (0.0f, 1.0f));
        }
    };

    // FLT_MIN is the smallest normal float, so a subnormal such as 1e-40 fails although it is
    // finite. The assertion leaves only this helper, and the caller has to ask whether it failed.
    static void expectNormalOrZero (const juce::AudioBuffer<float>& block, int blockSize, double rate)
    {
        for (int c = 0; c < block.getNumChannels(); ++c)
            for (int i = 0; i < block.getNumSamples(); ++i)
            {
                const float x = block.getSample (c, i);
                ASSERT_TRUE (std::isfinite (x) && (x == 0.0f || std::abs (x) >= FLT_MIN))
                    << x << " at " << rate << " Hz, block " << blockSize << ", channel " << c << ", sample " << i;
            }
    }
};

TEST_P (HostStress, RandomChangesAcrossBlockSizesAndPrepareCycles)
{
    const double rate = GetParam();
    Randomiser random { std::mt19937 ((std::uint32_t) rate) };
    const Layout layouts[] { Layout::mono, Layout::monoToStereo, Layout::stereo };

    for (int blockSize : { 1, 7, 64, 256, 512, 1024, 4096, 8192 })
    {
        const auto layout = layouts[random.rng() % 3];
        auto p = makeProcessor (layout);
        for (int k = 0; k < 4; ++k)
            random.changeOneParameter (*p);

        // Long enough to get past the longest latency (about 0.3 s) in most cycles.
        const int samplesPerCycle = juce::jmax (4 * blockSize, (int) (0.45 * rate));
        // Rounds up to whole blocks: at 48000 Hz and 512 samples, 21600 samples become 43 blocks.
        // The chance below is then 6/43, or about six parameter changes a cycle whatever the block
        // size.
        const int blocksPerCycle = (samplesPerCycle + blockSize - 1) / blockSize;
        const double changeChance = 6.0 / blocksPerCycle;
        constexpr int noisePeriod = 1 << 16;
        // The extra blockSize samples let a full block start at the last position of the period
        // without reading past the end.
        const auto input = noise (inputChannels (layout), noisePeriod + blockSize, (std::uint32_t) blockSize);
        int position = 0;

        juce::AudioBuffer<float> block (juce::jmax (inputChannels (layout), outputChannels (layout)), blockSize);
        juce::MidiBuffer midi;
        // Declared outside the cycles, so a run of host-bypassed blocks can continue across a new
        // prepare.
        int hostBypassBlocks = 0;

        // Only cycle 1 ends with a release: cycle 1 is prepared over a running cycle 0, cycle 2
        // follows a release, and the processor is destroyed after cycle 2 without one.
        for (int cycle = 0; cycle < 3; ++cycle)
        {
            p->setNonRealtime (random.chance (0.5));
            p->setPrefetchProcessing (random.chance (0.2));
            p->prepareToPlay (rate, blockSize);

            for (int b = 0; b < blocksPerCycle; ++b)
            {
                if (random.chance (changeChance))
                    random.changeOneParameter (*p);
                if (random.chance (changeChance / 3))
                    setParameter (*p, "bypass", rawValue (*p, "bypass") > 0.5f ? 0.0f : 1.0f);
                if (random.chance (changeChance / 3))
                {
                    const auto engineMode = random.rng() % 3;
                    setParameter (*p, "vocal_renderer", engineMode == 2 ? 1.0f : 0.0f);
                    setParameter (*p, "mode", engineMode == 0 ? 0.0f : 1.0f);
                }
                if (random.chance (changeChance / 6))
                    hostBypassBlocks = (int) (random.rng() % 8) + 1;
                if (random.chance (changeChance / 6))
                    p->setNonRealtime (! p->isNonRealtime());
                if (random.chance (changeChance))
                    p->timerCallback();

                // Now and then the host hands over less than the maximum.
                const int n = random.chance (0.1) ? (int) (random.rng() % (unsigned) blockSize) + 1 : blockSize;
                // Shrinks or regrows within the memory first allocated, since n never exceeds
                // blockSize. Old contents need not survive because each channel is refilled next.
                block.setSize (block.getNumChannels(), n, false, false, true);
                // With mono input and stereo output, channel 1 also gets input channel 0.
                for (int c = 0; c < block.getNumChannels(); ++c)
                    block.copyFrom (c, 0, input, juce::jmin (c, input.getNumChannels() - 1), position, n);
                position = (position + n) % noisePeriod;

                {
                    const juce::ScopedLock lock (p->getCallbackLock());
                    if (hostBypassBlocks > 0 && hostBypassBlocks--)
                        p->processBlockBypassed (block, midi);
                    else
                        p->processBlock (block, midi);
                }
                expectNormalOrZero (block, blockSize, rate);
                // Without this the loop would go on and report a failure for block after block.
                if (HasFatalFailure())
                    return;
            }

            // Every other cycle is prepared again without a release in between.
            if (cycle % 2 == 1)
                p->releaseResources();
        }
    }
}

// Test names may not contain a dot, so the rate is cut to an integer, as in "44100".
std::string rateName (const ::testing::TestParamInfo<double>& rate) { return std::to_string ((int) rate.param); }

INSTANTIATE_TEST_SUITE_P (Rates, HostStress, ::testing::Values (22050.0, 44100.0, 48000.0, 96000.0, 192000.0), rateName);
} // namespace

#pragma once

// Drives TarnDoublerAudioProcessor as a host does: bus layout, non-realtime flag, prepare, blocks
// under the callback lock. Header-only; for test executables that link the shared code.

#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace tarnqv::test
{

/** One JUCE initialiser for the whole test executable (the calling thread is the message thread;
    no dispatch loop runs, so timer callbacks only happen when a test calls them). */
class JuceEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { juceInit = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { juceInit.reset(); }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juceInit;
};

inline ::testing::Environment* const juceEnvironment =
    ::testing::AddGlobalTestEnvironment (new JuceEnvironment());

enum class Layout { mono, monoToStereo, stereo };

inline int inputChannels (Layout layout) { return layout == Layout::stereo ? 2 : 1; }
inline int outputChannels (Layout layout) { return layout == Layout::mono ? 1 : 2; }

inline juce::AudioProcessor::BusesLayout busesLayout (Layout layout)
{
    const auto set = [] (int channels)
    { return channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo(); };
    juce::AudioProcessor::BusesLayout buses;
    buses.inputBuses.add (set (inputChannels (layout)));
    buses.outputBuses.add (set (outputChannels (layout)));
    return buses;
}

/** Sets a parameter in its own terms (a choice's index, 0 or 1, a percentage), as a host would. */
inline void setParameter (juce::AudioProcessor& processor, const juce::String& id, float value)
{
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            if (ranged->getParameterID() == id)
            {
                ranged->setValueNotifyingHost (ranged->convertTo0to1 (value));
                return;
            }
    ADD_FAILURE() << "no parameter " << id;
}

inline float rawValue (TarnDoublerAudioProcessor& processor, const char* id)
{
    return processor.parameters.getRawParameterValue (id)->load();
}

inline std::unique_ptr<TarnDoublerAudioProcessor> makeProcessor (Layout layout)
{
    auto processor = std::make_unique<TarnDoublerAudioProcessor>();
    EXPECT_TRUE (processor->setBusesLayout (busesLayout (layout)));
    return processor;
}

inline void prepare (TarnDoublerAudioProcessor& processor, double rate, int blockSize, bool nonRealtime = true)
{
    processor.setNonRealtime (nonRealtime);
    processor.prepareToPlay (rate, blockSize);
}

/** Mono or stereo white noise (fixed seed). */
inline juce::AudioBuffer<float> noise (int channels, int samples, std::uint32_t seed = 1, float gain = 0.5f)
{
    juce::AudioBuffer<float> b (channels, samples);
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-gain, gain);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            b.setSample (c, i, dist (rng));
    return b;
}

/** A few sustained partials with slow attacks: material a stretcher renders cleanly. */
inline juce::AudioBuffer<float> tones (int channels, int samples, double rate)
{
    juce::AudioBuffer<float> b (channels, samples);
    for (int i = 0; i < samples; ++i)
    {
        const double t = i / rate;
        const double v = 0.3 * std::sin (2 * juce::MathConstants<double>::pi * 220.0 * t)
                         + 0.2 * std::sin (2 * juce::MathConstants<double>::pi * 330.0 * t)
                         + 0.1 * std::sin (2 * juce::MathConstants<double>::pi * 554.0 * t);
        for (int c = 0; c < channels; ++c)
            b.setSample (c, i, (float) (v * (c == 0 ? 1.0 : 0.8)));
    }
    return b;
}

/** Block sizes for a render: a fixed size, or a pattern repeated until the input ends. */
using BlockPattern = std::vector<int>;

/** Hands the input to the processor block by block, as a host does, and returns the output
    channels. Host channels beyond the input are filled with `junk` on entry (a host need not clear
    them), so tests see whether the processor reads them. `beforeBlock` runs before each block with
    the block's first sample index. */
inline juce::AudioBuffer<float> render (TarnDoublerAudioProcessor& processor, const juce::AudioBuffer<float>& input,
                                        const BlockPattern& pattern,
                                        const std::function<void (int)>& beforeBlock = {},
                                        bool hostBypassed = false, float junk = 0.0f)
{
    const int ins = processor.getTotalNumInputChannels();
    const int outs = processor.getTotalNumOutputChannels();
    const int hostChannels = juce::jmax (ins, outs);
    const int total = input.getNumSamples();

    juce::AudioBuffer<float> output (outs, total);
    juce::AudioBuffer<float> block;
    juce::MidiBuffer midi;

    for (int start = 0, k = 0; start < total; ++k)
    {
        const int n = juce::jmin (pattern[(size_t) k % pattern.size()], total - start);
        if (beforeBlock)
            beforeBlock (start);

        block.setSize (hostChannels, n, false, false, true);
        for (int c = 0; c < hostChannels; ++c)
        {
            if (c < ins)
                block.copyFrom (c, 0, input, juce::jmin (c, input.getNumChannels() - 1), start, n);
            else
                juce::FloatVectorOperations::fill (block.getWritePointer (c), junk, n);
        }

        {
            const juce::ScopedLock lock (processor.getCallbackLock());
            if (hostBypassed)
                processor.processBlockBypassed (block, midi);
            else
                processor.processBlock (block, midi);
        }

        for (int c = 0; c < outs; ++c)
            output.copyFrom (c, start, block, c, 0, n);
        start += n;
    }
    return output;
}

/** Samples [start, start + n) of a buffer, as a buffer of their own. */
inline juce::AudioBuffer<float> slice (const juce::AudioBuffer<float>& b, int start, int n)
{
    juce::AudioBuffer<float> part (b.getNumChannels(), n);
    for (int c = 0; c < b.getNumChannels(); ++c)
        part.copyFrom (c, 0, b, c, start, n);
    return part;
}

/** Appends b's samples to a (same channel count). */
inline void append (juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    const int start = a.getNumSamples();
    a.setSize (b.getNumChannels(), start + b.getNumSamples(), true, true);
    for (int c = 0; c < b.getNumChannels(); ++c)
        a.copyFrom (c, start, b, c, 0, b.getNumSamples());
}

/** Signal-to-noise ratio of `test` against `reference` over [start, end), in dB. */
inline double snrDb (const juce::AudioBuffer<float>& reference, int channelRef, const juce::AudioBuffer<float>& test,
                     int channelTest, int start, int end)
{
    double signal = 0.0, error = 0.0;
    for (int i = start; i < end; ++i)
    {
        const double r = reference.getSample (channelRef, i);
        const double d = test.getSample (channelTest, i) - r;
        signal += r * r;
        error += d * d;
    }
    return error == 0.0 ? 400.0 : 10.0 * std::log10 (signal / error);
}

/** Input channel min(c, inputs - 1) delayed by `delay` samples (zeros before). */
inline float delayedInput (const juce::AudioBuffer<float>& input, int channel, int index, int delay)
{
    const int source = index - delay;
    return source < 0 ? 0.0f : input.getSample (juce::jmin (channel, input.getNumChannels() - 1), source);
}

/** Largest |a - b| over a sample range of one channel pair. */
inline float maxDifference (const juce::AudioBuffer<float>& a, int channelA, const juce::AudioBuffer<float>& b,
                            int channelB, int start, int end)
{
    float worst = 0.0f;
    for (int i = start; i < end; ++i)
        worst = std::max (worst, std::abs (a.getSample (channelA, i) - b.getSample (channelB, i)));
    return worst;
}

inline bool bitIdentical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int c = 0; c < a.getNumChannels(); ++c)
        if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;
    return true;
}

/** Text in the framework's binary XML wrapper, as a saved state carries it (any text, so that a
    test can hand the processor what no host would). */
inline juce::MemoryBlock xmlStateBlock (const juce::String& text)
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt ((int) text.getNumBytesAsUTF8());
    out << text;
    out.writeByte (0);
    return out.getMemoryBlock();
}

} // namespace tarnqv::test

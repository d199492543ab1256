#pragma once

#include "engine/AsyncRenderer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace tarnqv::test
{

using doubler::AsyncRenderer;

/** Audio as [channel][sample]. */
using Signal = std::vector<std::vector<float>>;

struct RendererArgs
{
    double sampleRate = 44100.0;
    int channels = 2;
    int inputChannels = 2;
    int mode = doubler::EngineMode::uniA;
    double intensity = 0.7;
    int blockSize = 512;
    std::uint32_t seed = doubler::kDefaultVariationSeed;
};

std::unique_ptr<AsyncRenderer> makeRenderer (const RendererArgs&);

/** Deterministic plucked tones with onsets and a little noise, different on every channel. */
Signal testSignal (int channels, int samples);

/** The engine's input for a host signal: FIFO channel i takes host channel min(i, s - 1). */
Signal engineInputFor (const RendererArgs&, const Signal& hostInput);

/** Control values, in force for the chunks from fromSample (a multiple of 256) on. */
struct ControlChange
{
    int fromSample;
    float intensity, timing, width;
    bool wetOnly;
    std::uint32_t seed;
};

/** What a renderer's output stream must be: prefillSamples zeros, then a reference Engine (same
    arguments, no denormal guard) fed engineInput in 256-sample chunks; numSamples long, with the
    renderer's engine channels. The renderer's default control values hold until a change. */
Signal referenceStream (const RendererArgs&, int prefillSamples, const Signal& engineInput,
                        int numSamples, const std::vector<ControlChange>& changes = {});

/** Feeds hostInput through processFromHost in blocks cycling through pattern; returns what came
    back, with the host's channels. */
Signal feed (AsyncRenderer&, const Signal& hostInput, const std::vector<int>& pattern, bool forceBlocking);

/** Appends b to a, channel by channel. */
void append (Signal& a, const Signal& b);

/** Samples [from, from + n) of every channel. */
Signal slice (const Signal& s, int from, int n);

/** Bit-for-bit equality of host output channel c with stream channel min(c, stream channels - 1)
    over [from, to); names the first difference. */
testing::AssertionResult sameBits (const Signal& host, const Signal& stream, int from, int to);

/** A block of the given channels holding s[from, from + n). */
juce::AudioBuffer<float> blockOf (const Signal& s, int from, int n);

/** True when any sample of any channel in [from, to) is not 0. */
bool hasSignal (const Signal& s, int from, int to);

} // namespace tarnqv::test

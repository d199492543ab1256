#pragma once

#include "EngineTestAccess.h"
#include "support/PluckedSignal.h"

#include <functional>
#include <vector>

namespace tarnqv::test
{

using Channels = std::vector<std::vector<float>>;

struct Controls
{
    double intensity = 1.0, timing = 0.0, width = 1.0;
    bool wetOnly = false;
};

struct Detection
{
    std::int64_t position;         // the onset's sample position
    std::int64_t foundAfterSample; // the last sample analysed when it was handed on
};

/** Runs the engine's onset detector over the buffer frame by frame and notes each onset it hands on. */
inline std::vector<Detection> detectOnsets (doubler::EngineTestAccess& access, const juce::AudioBuffer<float>& buffer,
                                            int channels = 1)
{
    std::vector<Detection> found;
    for (int start = 0; start < buffer.getNumSamples(); start += 64)
    {
        const auto before = access.lastDetectedOnset();
        access.analyse (buffer, start, std::min (64, buffer.getNumSamples() - start), channels);
        if (access.lastDetectedOnset() != before)
            found.push_back ({ access.lastDetectedOnset(), access.samplesAnalysed() - 1 });
    }
    return found;
}

/** The positions of the onsets that a new mono engine's detector hands on over samples; with
    againstPreviousFrame, each band's rise is measured against its previous frame alone. */
inline std::vector<std::int64_t> onsetPositions (const std::vector<float>& samples, double sampleRate,
                                                 bool againstPreviousFrame = false)
{
    doubler::Engine engine (sampleRate, 1, doubler::EngineMode::uniA, 1.0, doubler::kDefaultVariationSeed);
    doubler::EngineTestAccess access { engine };
    if (againstPreviousFrame)
        access.measureRisesAgainstThePreviousFrame();
    juce::AudioBuffer<float> buffer (1, (int) samples.size());
    buffer.copyFrom (0, 0, samples.data(), buffer.getNumSamples());
    std::vector<std::int64_t> positions;
    for (const auto& detection : detectOnsets (access, buffer))
        positions.push_back (detection.position);
    return positions;
}

/** Two channels of different plucked material. */
inline Channels pluckedStereo (double sampleRate, int numSamples, double noteSpacingMs = 450.0)
{
    return { makePluckedNotes (sampleRate, numSamples, noteSpacingMs, 7u),
             makePluckedNotes (sampleRate, numSamples, noteSpacingMs, 11u) };
}

/** Runs the input through the engine in blocks of blockSize and returns the output; beforeBlock
    (if given) runs before each block with the block's first sample. */
inline Channels render (doubler::Engine& engine, const Channels& input, int blockSize,
                        const Controls& controls = {},
                        const std::function<void (int)>& beforeBlock = {})
{
    const int numChannels = (int) input.size();
    const int length = (int) input[0].size();
    Channels output ((std::size_t) numChannels, std::vector<float> ((std::size_t) length));
    juce::AudioBuffer<float> block (numChannels, blockSize);
    for (int start = 0; start < length; start += blockSize)
    {
        const int n = std::min (blockSize, length - start);
        block.setSize (numChannels, n, false, false, true);
        for (int ch = 0; ch < numChannels; ++ch)
            block.copyFrom (ch, 0, input[(std::size_t) ch].data() + start, n);
        if (beforeBlock)
            beforeBlock (start);
        engine.process (block, controls.intensity, controls.timing, controls.width, controls.wetOnly);
        for (int ch = 0; ch < numChannels; ++ch)
            std::copy (block.getReadPointer (ch), block.getReadPointer (ch) + n,
                       output[(std::size_t) ch].data() + start);
    }
    return output;
}

/** signal delayed by `delay` samples (silence before). */
inline std::vector<float> delayed (const std::vector<float>& signal, int delay)
{
    std::vector<float> out (signal.size(), 0.0f);
    for (std::size_t i = (std::size_t) delay; i < signal.size(); ++i)
        out[i] = signal[i - (std::size_t) delay];
    return out;
}

/** Signal-to-noise ratio in dB of `actual` against `expected` over [from, to). */
inline double snrDb (const std::vector<float>& expected, const std::vector<float>& actual, int from, int to)
{
    double signal = 0.0, noise = 0.0;
    for (int i = from; i < to; ++i)
    {
        signal += (double) expected[(std::size_t) i] * expected[(std::size_t) i];
        const double e = (double) actual[(std::size_t) i] - expected[(std::size_t) i];
        noise += e * e;
    }
    return noise > 0.0 ? 10.0 * std::log10 (signal / noise) : 400.0;
}

} // namespace tarnqv::test

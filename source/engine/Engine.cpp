#include "engine/Engine.h"

#include "stretch/GranularStretcher.h"

#include <algorithm>
#include <cmath>

namespace tarnqv::doubler
{

Engine::Engine (double rate, int channels, int mode, double, std::uint32_t)
    : sampleRate (std::isfinite (rate) ? std::clamp (rate, 8000.0, 768000.0) : 44100.0),
      numChannels (std::max (1, channels)),
      engineMode (mode)
{
    baseDelayMs = engineMode == EngineMode::electricDi ? 20.866213152 : 115.0;
    stretcherLatencySamples = engineMode == EngineMode::uniB
                                  ? (int) (0.12 * (double) (float) sampleRate)
                                  : stretch::GranularStretcher::latencyFor (sampleRate);
    baseDelaySamples = (int) std::lround (baseDelayMs * sampleRate / 1000.0);
    latencySamples = std::max (1, stretcherLatencySamples + baseDelaySamples);
    dryDelayLines.assign ((size_t) numChannels, std::vector<float> ((size_t) latencySamples, 0.0f));
}

void Engine::setVariationSeed (std::uint32_t) {}

void Engine::process (juce::AudioBuffer<float>& buffer, double, double, double, bool)
{
    const int n = buffer.getNumSamples();
    const int c = std::min (buffer.getNumChannels(), numChannels);
    if (c <= 0)
        return;

    for (int i = 0; i < n; ++i)
    {
        for (int ch = 0; ch < numChannels; ++ch)
        {
            auto& line = dryDelayLines[(size_t) ch];
            const float delayed = line[(size_t) dryIndex];
            line[(size_t) dryIndex] = buffer.getSample (std::min (ch, c - 1), i);
            if (ch < buffer.getNumChannels())
                buffer.setSample (ch, i, delayed);
        }
        if (++dryIndex == latencySamples)
            dryIndex = 0;
    }
}

} // namespace tarnqv::doubler

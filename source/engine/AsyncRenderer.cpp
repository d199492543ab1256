#include "engine/AsyncRenderer.h"

#include <algorithm>

namespace tarnqv::doubler
{

AsyncRenderer::AsyncRenderer (double rate, int channels, int inputChannels, int mode,
                              double initialIntensity, int blockSize, std::uint32_t seed,
                              juce::Thread::Priority)
    : juce::Thread ("TarnDoubler renderer"),
      sampleRate (rate),
      numChannels (std::max (1, channels)),
      numInputChannels (std::max (1, inputChannels)),
      engineMode (mode),
      prefillSamples (std::min (4 * std::max (blockSize, 256), 8192))
{
    engine = std::make_unique<Engine> (sampleRate, numChannels, engineMode, initialIntensity, seed);
    latencySamples = prefillSamples + engine->getStretcherLatencySamples() + engine->getBaseDelaySamples();
    prefillDelay.prepare (numChannels, prefillSamples);
    intensity = (float) std::max (std::min (initialIntensity, 2.0), 0.0);
    requestedSeed = seed;
}

AsyncRenderer::~AsyncRenderer() = default;

void AsyncRenderer::processFromHost (juce::AudioBuffer<float>& buffer, bool)
{
    if (buffer.getNumChannels() <= 0)
        return;
    engine->process (buffer, intensity.load(), timing.load(), width.load(), wetOnly.load());
    prefillDelay.process (buffer, numChannels, true);
}

void AsyncRenderer::requestStreamReset() {}
bool AsyncRenderer::resetStreamAndWait (int) { return true; }

} // namespace tarnqv::doubler

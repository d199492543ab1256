#pragma once

#include "engine/EngineMode.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <vector>

namespace tarnqv::doubler
{

/**
    One double track: detects onsets, draws human timing offsets, time-stretches the input into a
    delayed double and mixes it with a latency-matched dry signal.

    STAND-IN: this placeholder keeps the public interface and the latency figures; it outputs the
    delayed dry signal only. It is replaced by the real engine.

    Thread: built on the thread that builds its renderer (or on the render thread at a stream
    reset), then used by one thread at a time (the render thread).
*/
class Engine
{
public:
    Engine (double sampleRate, int numChannels, int engineMode, double intensity, std::uint32_t seed);

    Engine (const Engine&) = delete;
    Engine& operator= (const Engine&) = delete;

    /** Changes the variation preset of the running engine. */
    void setVariationSeed (std::uint32_t seed);

    /** Renders one block in place (any length; the buffer needs at least one channel). */
    void process (juce::AudioBuffer<float>& buffer, double intensity, double timing, double width,
                  bool wetOnly);

    // Fixed at construction; safe to read from the owner's thread while another thread runs
    // process(), since nothing here ever changes.
    double getSampleRate() const noexcept { return sampleRate; }
    int getNumChannels() const noexcept { return numChannels; }
    int getEngineMode() const noexcept { return engineMode; }
    int getStretcherLatencySamples() const noexcept { return stretcherLatencySamples; }
    double getBaseDelayMs() const noexcept { return baseDelayMs; }
    /** lround(baseDelayMs x sampleRate / 1000): the base delay's share of the reported latency. */
    int getBaseDelaySamples() const noexcept { return baseDelaySamples; }
    /** Length of the dry delay: stretcher latency + base delay samples, at least 1. */
    int getLatencySamples() const noexcept { return latencySamples; }

private:
    double sampleRate;
    int numChannels;
    int engineMode;
    int stretcherLatencySamples = 0;
    double baseDelayMs = 0.0;
    int baseDelaySamples = 0;
    int latencySamples = 1;
    std::vector<std::vector<float>> dryDelayLines;
    int dryIndex = 0;
};

} // namespace tarnqv::doubler

#pragma once

#include "engine/EngineMode.h"
#include "stretch/GranularStretcher.h"
#include "stretch/SpectralStretcher.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace tarnqv::doubler
{

/**
    One double track. Detects note onsets in its input, draws a human timing offset at each one,
    time-stretches the input continuously into a ring buffer so that the double's delay glides to
    that offset, and mixes the double with the input delayed by the engine latency.

    The engine is never reconfigured: a new sample rate, channel count or engine mode, and every
    stream reset, build a new one; a new variation re-seeds the running one (setVariationSeed).

    Times are in milliseconds and pitches in cents, as doubles.

    Thread: built on the thread that builds its renderer (or on the render thread at a stream
    reset), then used by one thread at a time (the render thread). The accessors of values fixed
    at construction may be called from the owner's thread meanwhile.
*/
class Engine
{
public:
    /** Builds a ready engine. A rate outside 8000..768000 Hz (infinities included) is clamped
        into that range, and NaN counts as 44100 Hz; numChannels below 1 counts as 1; intensity is
        clamped to 0..2 (not finite: 1); seed is the variation seed (kDefaultVariationSeed: none).
        engineMode must be one of the EngineMode values. */
    Engine (double sampleRate, int numChannels, int engineMode, double intensity, std::uint32_t seed);
    ~Engine();

    Engine (const Engine&) = delete;
    Engine& operator= (const Engine&) = delete;

    /** Changes the variation preset of the running engine; the double glides to the new timing
        centre. The seed in use changes nothing. */
    void setVariationSeed (std::uint32_t seed);

    /** Renders one block in place: the double, cross-faded with the delayed dry signal by
        intensity ("ELECTRIC DI" only) and placed by width, or the double alone with wetOnly.
        Any block length works; blocks up to 2048 samples never allocate. A control value that is
        not finite keeps the previous one. */
    void process (juce::AudioBuffer<float>& buffer, double intensity, double timing, double width,
                  bool wetOnly);

    // Fixed at construction: safe to read from the owner's thread while another thread runs
    // process(), since none of these ever changes and none touches the stretcher.
    double getSampleRate() const noexcept { return sampleRate; }
    int getNumChannels() const noexcept { return numChannels; }
    int getEngineMode() const noexcept { return engineMode; }
    /** The stretcher's own delay in samples at time ratio 1. */
    int getStretcherLatencySamples() const noexcept { return stretcherLatencySamples; }
    /** The mode's base delay: the double's delay in ms when its timing offset is 0. */
    double getBaseDelayMs() const noexcept { return baseDelayMs; }
    /** lround(baseDelayMs x sampleRate / 1000): the base delay's share of the reported latency. */
    int getBaseDelaySamples() const noexcept { return baseDelaySamples; }
    /** Length of the dry delay: stretcher latency + base delay samples, at least 1. */
    int getLatencySamples() const noexcept { return latencySamples; }

    /** The stretcher latency and the base delay samples of an engine built with these arguments,
        without building one. "UNI B" configures a stretcher to ask it: allocates. */
    static int stretcherLatencyFor (double sampleRate, int numChannels, int engineMode);
    static int baseDelaySamplesFor (double sampleRate, int engineMode) noexcept;

    /** Steps 7 and 8 of process(): mixes the delayed dry into the double in buffer by intensity
        ("ELECTRIC DI" only, below full intensity) and places both by width (with two or more
        channels in the buffer and the engine). dry[ch] (ch < numChannels) is the engine's
        dry channel ch; intensity and width as the engine clamps them. With the double at 0 the
        result is exactly the dry share of process()'s output, sample for sample. */
    static void mixDry (juce::AudioBuffer<float>& buffer, const float* const* dry, int numSamples,
                        int numChannels, int engineMode, double intensity, double width) noexcept;

    /** Onsets the timing model has kept so far, each with a new offset (the electric model's
        skipped first onset and the universal model's ignored ones not counted). Changes as the
        engine runs: the engine's own thread only. */
    std::int64_t getNumAcceptedOnsets() const noexcept { return acceptedOnsets; }

private:
    friend struct EngineTestAccess; // test seam: reads the state and injects normal draws

    // Construction and variation presets (Engine.cpp).
    void loadVariationPreset();
    void applySpectralTransposition();
    void updateTargetDelay() noexcept;
    double drawNormal (std::mt19937& generator);

    // Block processing (EngineProcess.cpp).
    void captureDryDelay (const juce::AudioBuffer<float>& buffer, int numSamples,
                          int numSourceChannels);
    void processChunk (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                       int numSourceChannels);
    void stepPitchDrift (double chunkMs);
    int stretchChunk (int numSamples, double outCount);
    void writeToRing (int produced) noexcept;
    void readFromRing (juce::AudioBuffer<float>& buffer, int numSamples) noexcept;
    static void crossFadeWithDry (juce::AudioBuffer<float>& buffer, const float* const* dry, int numSamples,
                                  int numChannels, double intensity) noexcept;
    static void applyWidth (juce::AudioBuffer<float>& buffer, const float* const* dry, int numSamples,
                            double width) noexcept;
    /** Takes the whole frames of a fractional request, keeping the fraction in carry. */
    static int takeWholeFrames (double requested, double& carry) noexcept;

    // Onset detection and timing models (EngineOnsets.cpp).
    void analyse (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                  int numSourceChannels);
    void evaluateFrame (std::int64_t lastSampleOfFrame);
    double onsetThreshold() const noexcept;
    void onOnset (std::int64_t position, double detection, double threshold, double prominence);
    bool drawUniversalOffset (double ioiMs, double detection, double threshold, double prominence);
    void drawElectricOffset (double ioiMs);
    void updateTimingJitter (double ioiMs);

    static constexpr int ringSize = 524288; // a power of two: indexes wrap with ringMask
    static constexpr std::int64_t ringMask = ringSize - 1;
    static constexpr int chunkSize = 256;        // stretcher input per call
    static constexpr int stretchOutputSize = 2048;
    static constexpr double minimumOutputFrames = 8.0;
    static constexpr std::int64_t noOnset = -(std::int64_t (1) << 61);
    // Long enough that the level ripple of held notes down to 31 Hz shows no rise.
    static constexpr double riseReferenceMs = 30.0;

    double sampleRate;
    int numChannels;
    int engineMode;
    double baseDelayMs;
    int baseDelaySamples;
    int stretcherLatencySamples = 0;

    std::unique_ptr<stretch::GranularStretcher> bungeeStretcher;
    std::unique_ptr<stretch::GranularStream> bungeeStream; // destroyed before bungeeStretcher
    std::unique_ptr<stretch::SpectralStretcher> signalsmithStretch;
    double outputCarry = 0.0; // fraction of an output frame carried to the next chunk (UNI B)

    std::vector<const float*> inputPointers;
    std::vector<float*> outputPointers;
    std::vector<std::vector<float>> stretchOutput;

    std::vector<std::vector<float>> wetRing; // the stretched double
    std::int64_t wetReadIndex = 0;
    std::int64_t wetWriteIndex = 0;
    std::int64_t wetFill = 0; // frames written and not yet read

    std::vector<std::vector<float>> dryDelayLines;
    std::vector<std::vector<float>> dryBlock; // the delayed dry signal of the current block
    std::vector<const float*> dryPointers;    // dryBlock's channels, refreshed when it grows
    int latencySamples = 1;
    int dryIndex = 0;

    // One distribution serves all three generators; its cached second value of a pair goes to
    // the next draw, whichever generator that draw names.
    std::mt19937 offsetRng;
    std::mt19937 jitterRng;
    std::mt19937 driftRng;
    std::normal_distribution<double> standardNormal { 0.0, 1.0 };

    // Onset detector.
    std::vector<double> fullPowerWindow; // squared mono samples
    std::vector<double> highPowerWindow; // squared high-passed samples
    std::size_t powerIndex = 0;
    double fullPowerSum = 0.0;
    double highPowerSum = 0.0;
    double highPassCoeff = 0.0;
    double highPassState = 0.0;
    double previousMono = 0.0;
    int frameCounter = 0;
    // Each band's levels over its frames of the last riseReferenceMs (dB; a ring whose oldest
    // entry is at levelHistoryIndex). A band's rise is measured against its highest recent level,
    // raised by a little while that level is still climbing, so a held tone whose level only
    // repeats its own ripple shows no rise, nor does an attack that merely goes on.
    std::vector<double> fullLevelHistoryDb;
    std::vector<double> highLevelHistoryDb;
    std::size_t levelHistoryIndex = 0;
    double detectionPrev2 = 0.0;
    double detectionPrev1 = 0.0;
    double thresholdMean = 0.2;
    double thresholdDeviation = 0.3;
    std::int64_t samplesAnalysed = 0;
    std::int64_t lastDetectedOnset = noOnset;
    std::int64_t lastAcceptedOnset = noOnset;
    std::int64_t acceptedOnsets = 0;

    // Variation preset and timing.
    std::uint32_t variationSeed;
    bool variationActive;
    double timingCentreMs = 0.0;
    double jitterTimeConstantMs = 900.0;
    double timingJitterMs = 0.0;
    double pitchOffsetCents = 0.0;
    double driftSigmaCents = 0.0;
    double driftTimeConstantMs = 650.0;
    double driftStateCents = 0.0;
    double pitchCents = 0.0;
    double onsetOffsetMs = 0.0;
    double currentDelayMs = 0.0;
    double targetDelayMs = 0.0;
    double intensity;
    double timing = 0.0;
    double width = 1.0;
    bool skipFirstOnset;

    // Test seam: while injectedNormalsLeft > 0, normal draws are taken from injectedNormals
    // instead of standardNormal. Never set outside tests.
    const double* injectedNormals = nullptr;
    int injectedNormalsLeft = 0;
};

} // namespace tarnqv::doubler

#pragma once

#include "engine/Engine.h"

#include <vector>

namespace tarnqv::doubler
{

/** Test seam into an Engine: its state, its detector and timing models, and injected normal
    draws. Thread: the test's. */
struct EngineTestAccess
{
    Engine& engine;

    // State, readable and writable.
    double& currentDelayMs() { return engine.currentDelayMs; }
    double& targetDelayMs() { return engine.targetDelayMs; }
    double& onsetOffsetMs() { return engine.onsetOffsetMs; }
    double& timingJitterMs() { return engine.timingJitterMs; }
    double& outputCarry() { return engine.outputCarry; }
    std::int64_t& wetFill() { return engine.wetFill; }
    std::int64_t& wetReadIndex() { return engine.wetReadIndex; }
    std::int64_t& wetWriteIndex() { return engine.wetWriteIndex; }
    std::int64_t& lastAcceptedOnset() { return engine.lastAcceptedOnset; }
    double& timing() { return engine.timing; }

    double intensity() const { return engine.intensity; }
    double width() const { return engine.width; }
    bool variationActive() const { return engine.variationActive; }
    double timingCentreMs() const { return engine.timingCentreMs; }
    double jitterTimeConstantMs() const { return engine.jitterTimeConstantMs; }
    double pitchOffsetCents() const { return engine.pitchOffsetCents; }
    double pitchCents() const { return engine.pitchCents; }
    double driftSigmaCents() const { return engine.driftSigmaCents; }
    double driftTimeConstantMs() const { return engine.driftTimeConstantMs; }
    double driftStateCents() const { return engine.driftStateCents; }
    bool skipFirstOnset() const { return engine.skipFirstOnset; }
    const std::mt19937& offsetRng() const { return engine.offsetRng; }
    const std::mt19937& jitterRng() const { return engine.jitterRng; }
    const std::mt19937& driftRng() const { return engine.driftRng; }
    std::size_t powerWindowLength() const { return engine.fullPowerWindow.size(); }
    /** The part of the stretcher's latency after its time map (its output latency). */
    int stretcherOutputLatency() const
    {
        return engine.signalsmithStretch != nullptr ? engine.signalsmithStretch->outputLatency()
                                                    : engine.bungeeStretcher->outputLatencySamples();
    }

    // Detector.
    std::int64_t lastDetectedOnset() const { return engine.lastDetectedOnset; }
    std::int64_t samplesAnalysed() const { return engine.samplesAnalysed; }
    double fullLevelDb() const { return newestLevel (engine.fullLevelHistoryDb); }
    double highLevelDb() const { return newestLevel (engine.highLevelHistoryDb); }
    double threshold() const { return engine.onsetThreshold(); }
    double thresholdMean() const { return engine.thresholdMean; }
    double thresholdDeviation() const { return engine.thresholdDeviation; }

    /** From now on each band's rise is measured against its previous frame alone, not its highest
        level over the recent frames: the detector that reads a held tone's ripple as rises, for
        comparison. Call before the engine runs. */
    void measureRisesAgainstThePreviousFrame()
    {
        engine.fullLevelHistoryDb.assign (1, fullLevelDb());
        engine.highLevelHistoryDb.assign (1, highLevelDb());
        engine.levelHistoryIndex = 0;
    }

    /** A band's level history's newest entry: the last frame's level. */
    double newestLevel (const std::vector<double>& history) const
    {
        return history[(engine.levelHistoryIndex + history.size() - 1) % history.size()];
    }

    void analyse (const juce::AudioBuffer<float>& buffer, int start, int count, int channels)
    {
        engine.analyse (buffer, start, count, channels);
    }
    void onOnset (std::int64_t position, double detection, double threshold, double prominence)
    {
        engine.onOnset (position, detection, threshold, prominence);
    }

    /** The next normal draws, of whichever generator, come from values (kept alive by the caller). */
    void injectNormals (const std::vector<double>& values)
    {
        engine.injectedNormals = values.data();
        engine.injectedNormalsLeft = (int) values.size();
    }
    int injectedNormalsLeft() const { return engine.injectedNormalsLeft; }

    static int takeWholeFrames (double requested, double& carry)
    {
        return Engine::takeWholeFrames (requested, carry);
    }
    static constexpr std::int64_t noOnset = Engine::noOnset;
    static constexpr int ringSize = Engine::ringSize;
};

} // namespace tarnqv::doubler

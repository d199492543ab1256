#pragma once

#include "stretch/InputHistory.h"
#include "stretch/OnsetDetector.h"
#include "stretch/OverlapAdder.h"
#include "stretch/PhaseVocoder.h"
#include "stretch/RealFft.h"

#include <cstdint>
#include <vector>

namespace tarnqv::stretch
{

/** Sizes of a StretchCore, all in samples. Thread: any (a plain value). */
struct StretchLayout
{
    int numChannels = 1;
    int grainLength = 0;   ///< longest window, even, at most fftSize
    int fftSize = 0;       ///< a power of two
    int hop = 0;           ///< grain spacing, at most grainLength / 2
    int inputLatency = 0;  ///< more than grainLength / 2
    int outputLatency = 0; ///< more than grainLength / 2 + SincKernel::tapsAfter
};
// An output frame follows the time map of the call outputLatency frames before it, so the output
// latency is best kept close to its minimum: a frame is then on time once the ratio has been
// steady for about a grain.


/**
    The engine both stretchers are built on.

    Three time lines meet here. Input frames arrive at whole input positions. Output frames
    leave at output times. Between them lies a grain time line on which grains sit one hop apart:
    each grain is read from the input history at whole positions (the input's own pitch), passed
    through the phase-locked vocoder and overlap-added there. The output reads the grain time
    line through a sinc interpolator, advancing by the pitch ratio per output frame, which is
    what transposes; at pitch 1 it reads whole positions and copies.

    Time map: a call that consumes L input frames and writes k output frames maps its output
    times linearly onto its input span, and its output times onto grain positions at its pitch.
    The grain at position c reads its content around input position map(t) - inputLatency, t
    being the output time whose grain position is c; output time t leaves the stretcher
    outputLatency frames later, once every grain it reads from is complete. So at a steady ratio
    of 1 output frame o carries input frame o - latency() - (frames out - frames in), exactly and
    for ever: nothing accumulates.

    Transients: onsets found in the input ahead of the grains cut the windows of the grains
    that straddle them, so that no grain carries an attack back into the quiet before it (the
    source of pre-echo), and the first grain past an onset restarts from its analysis phases.
    This is the only time phases are reset: never because the ratio or the pitch returns to 1.
    Since the output runs through a grain at the pitch while the map runs through the input at
    the ratio, a grain meets the time map at one point only: its centre, except for the grains
    that carry an attack. The one that restarts at it is read (to a fraction of a sample) so that
    it meets the map at the attack, and the ones after it are read one hop further each, so that
    every grain that carries the attack puts it in the same place; then the reading returns to
    the map gradually. The attack, and the phases that every later grain locks to, then come out
    where the map puts them at any pitch and ratio; met at the centre instead, they would be late
    by the attack's distance before it times (ratio x pitch - 1) / pitch, a few samples at a
    detune of a few cents, and while the engine glides each grain would put the attack somewhere
    else: up to 15 ms early (pre-echo) while compressing, late (a smeared onset) while
    stretching.

    Real-time safe: everything is allocated by the constructor; process() allocates nothing,
    takes no lock and sets flush-to-zero for its duration.
    Thread: built on any thread, then used by one thread at a time.
*/
class StretchCore
{
public:
    /** Longest input and output runs handled in one piece; longer calls are cut into pieces. */
    static constexpr int maxInputPerPiece = 256, maxOutputPerPiece = 2048;
    /** Pitch ratios are clamped to this range. Windows shorten where a low pitch leaves too
        little output latency to cover them. */
    static constexpr double minPitch = 0.5, maxPitch = 2.0;

    explicit StretchCore (const StretchLayout& layout);

    /** Back to a fresh start: silent history, nothing pending, phases from the next input. */
    void reset() noexcept;

    int latency() const noexcept { return layout.inputLatency + layout.outputLatency; }
    const StretchLayout& sizes() const noexcept { return layout; }

    /** Consumes numIn frames of every input channel and writes numOut frames to every output
        channel. Input pointers may alias one another. */
    void process (const float* const* in, int numIn, float* const* out, int numOut,
                  double pitch) noexcept;

private:
    void processPiece (const float* const* in, int inOffset, int numIn, float* const* out,
                       int outOffset, int numOut, double pitch) noexcept;
    void synthesiseGrain (std::int64_t centre, double content) noexcept;
    double readingFor (std::int64_t centre, double content) noexcept;
    void holdAttack (double attack, double line, double offset) noexcept;
    std::int64_t oldestReadable() const noexcept;
    const OnsetDetector::Onset* onsetPassedBy (std::int64_t position) const noexcept;
    double readingThatPlaces (double inputPosition, std::int64_t centre) noexcept;
    void cutAtOnsets (std::int64_t centre, std::int64_t position, bool restarts) noexcept;
    void analyseGrain (std::int64_t position, bool derivative, bool lookBack) noexcept;
    void emit (std::int64_t firstTime, int n, float* const* out, int outOffset) noexcept;
    void analyse (int ch, std::int64_t position, Spectrum* bins, const float* window) noexcept;
    void placeFrame (int ch, std::int64_t position, const float* window, float* f) const noexcept;
    void passGrainThrough (std::int64_t centre, std::int64_t position) noexcept;
    void supplyPreviousSpectra() noexcept;
    void analyseUnderHann (int ch, std::int64_t position, Spectrum* bins, Spectrum* derivative) noexcept;
    int sameInputAs (int ch, std::int64_t position) const noexcept;
    void setWindowHalfLength (int half);
    void cutWindows (double fromOffset, double toOffset) noexcept;
    void primeWeights() noexcept;

    double& positionAt (std::int64_t outputTime) noexcept
    {
        return grainPositions[(size_t) (outputTime & positionMask)];
    }
    double& inputAt (std::int64_t outputTime) noexcept
    {
        return inputPositions[(size_t) (outputTime & positionMask)];
    }

    StretchLayout layout;
    int numBins;
    RealFft fft;
    InputHistory history;
    OverlapAdder grains;
    PhaseVocoder vocoder;
    OnsetDetector onsets;

    // Window of the current half length: analysis, synthesis (with the FFT's 1/size folded in)
    // and their product, the weight a grain adds to the overlap-add.
    int windowHalf = 0;
    std::vector<float> analysisWindow, synthesisWindow, grainWeights;
    // The windows of the grain in hand: the plain ones, or copies cut at onsets.
    std::vector<float> cutAnalysis, cutSynthesis, cutWeights;
    const float* grainAnalysis = nullptr;
    const float* grainSynthesis = nullptr;
    const float* grainWeight = nullptr;
    std::vector<float> derivativeWindow; // of the grain in hand's analysis window

    AlignedArray<float> frame;
    // Windowed frames of the last grain that passed through, transformed only if needed.
    std::vector<AlignedArray<float>> passedFrames;
    std::vector<int> passedSource;
    AlignedArray<Spectrum> unwindowed;
    std::vector<AlignedArray<Spectrum>> spectra, derivativeSpectra, lookBackSpectra;
    std::vector<Spectrum*> spectrumPointers, derivativePointers, lookBackPointers;
    std::vector<std::vector<float>> outputGrains;
    std::vector<int> source; // channel whose grain a channel reuses (itself when it has its own)
    std::vector<const float*> inputRun;

    // Grain position of every output time from the oldest not yet emitted to the newest mapped,
    // and the input position the time map gives it (less the input latency: what a grain
    // centred there reads).
    std::vector<double> grainPositions, inputPositions;
    std::int64_t positionMask = 0;
    std::int64_t mappedTimesEnd = 0; // output times before this are mapped

    std::int64_t framesIn = 0, framesOut = 0, nextCentre = 0;
    double mappedEnd = 0.0;          // grain position of output time framesOut
    std::int64_t firstUnread = 0;    // grain positions before this have been read by the output
    std::int64_t previousPosition = 0;
    bool hasPreviousGrain = false;
    // Grain position at which the previous grain's window was cut before an onset (if it was),
    // where the grain that restarts at that onset takes over.
    double previousCutAt = 0.0;
    bool previousWasCut = false;
    // The last attack's input and grain positions, while the grains are read to keep it in place;
    // how far the last grain was read off the map (input samples), and where the map put it.
    double heldAttack = 0.0, heldAttackLine = 0.0;
    bool attackHeld = false;
    double readingOffset = 0.0, previousContent = 0.0;
};

} // namespace tarnqv::stretch

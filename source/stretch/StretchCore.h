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

/** Sizes of a StretchCore, all in samples. */
struct StretchLayout
{
    int numChannels = 1;
    int grainLength = 0;   ///< longest window, even, at most fftSize
    int fftSize = 0;       ///< a power of two
    int hop = 0;           ///< grain spacing on the output time line, at most grainLength / 2
    int inputLatency = 0;  ///< at least grainLength / 2 + InputHistory::tapsAfter + 1
    int outputLatency = 0; ///< at least grainLength / 2
};

/**
    The engine both stretchers are built on: grains placed one hop apart on the output time
    line, each read from the input history at the position the time map gives for its centre
    and at the call's pitch, passed through the phase-locked vocoder and overlap-added.

    Time map: a call that consumes L input frames and writes k output frames maps its output
    span linearly onto its input span. The grain centred at output time c reads its content
    around input position map(c) - inputLatency, and output time t leaves the stretcher
    outputLatency frames later, once every grain that covers it is complete. So at a steady
    ratio of 1 output frame o carries input frame o - latency() - (frames out - frames in), exactly
    and for ever: nothing accumulates.

    Pitch p reads each grain at a spacing of p input samples per output sample; the window
    shrinks when needed so that the reads stay within the input already received.

    Transients: onsets found in the input ahead of the grains cut the windows of the grains
    that straddle them, so that no grain carries an attack back into the quiet before it (the
    source of pre-echo), and the first grain past an onset restarts from its analysis phases.
    This is the only time phases are reset: never because the ratio or the pitch returns to 1.

    Real-time safe: everything is allocated by the constructor; process() allocates nothing,
    takes no lock and sets flush-to-zero for its duration.
    Thread: built on any thread, then used by one thread at a time.
*/
class StretchCore
{
public:
    /** Longest input and output runs handled in one piece; longer calls are cut into pieces. */
    static constexpr int maxInputPerPiece = 256, maxOutputPerPiece = 2048;
    static constexpr double minPitch = 0.25, maxPitch = 4.0;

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
    void synthesiseGrain (std::int64_t centre, double position, double pitch) noexcept;
    void analyse (int ch, double position, double pitch, Spectrum* bins) noexcept;
    int sameInputAs (int ch, double position, double pitch) const noexcept;
    void setWindowHalfLength (int half);
    void cutWindows (double fromOffset, double toOffset) noexcept;
    void primeWeights() noexcept;

    StretchLayout layout;
    int numBins;
    RealFft fft;
    InputHistory history;
    OverlapAdder output;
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

    AlignedArray<float> frame;
    std::vector<float> grain;
    std::vector<AlignedArray<Spectrum>> spectra, lookBackSpectra;
    std::vector<Spectrum*> spectrumPointers, lookBackPointers;
    std::vector<std::vector<float>> outputGrains;
    std::vector<int> source; // channel whose grain a channel reuses (itself when it has its own)
    std::vector<const float*> inputRun;

    std::int64_t framesIn = 0, framesOut = 0, nextCentre = 0;
    double previousPosition = 0.0;
    bool hasPreviousGrain = false;
    // Output time at which the previous grain's window was cut before an onset (if it was), where
    // the grain that restarts at that onset takes over.
    double previousCutTime = 0.0;
    bool previousWasCut = false;
};

} // namespace tarnqv::stretch

#pragma once

#include <cstdint>
#include <memory>

namespace tarnqv::stretch
{

/** Input and output sample rates of a stretcher, in Hz. */
struct SampleRates
{
    int input = 44100;
    int output = 44100;
};

/**
    Granular time-stretcher and pitch-shifter with a fixed, exactly known latency.

    Grains are placed on the output time line and read from the input history at the mapped
    position and at the requested pitch. At time ratio 1 and pitch 1 the output is the input
    delayed by exactly latencySamples(); after any history of ratios, at a steady ratio of 1,
    output frame o carries input frame o - latency - (frames out - frames in so far).

    Deterministic and real-time safe: everything is allocated by the constructor.
    Thread: built on any thread, then used by one thread at a time (a render thread).
*/
class GranularStretcher
{
public:
    /** log2HopAdjust shifts the default hop by a power of two (0: the default hop). */
    GranularStretcher (SampleRates rates, int numChannels, int log2HopAdjust = 0);
    ~GranularStretcher();

    GranularStretcher (const GranularStretcher&) = delete;
    GranularStretcher& operator= (const GranularStretcher&) = delete;

    /** The latency in samples at a given rate with the default hop:
        19 x 2^(max(floor(log2(sampleRate)), 6) - 6). */
    static int latencyFor (double sampleRate) noexcept;

    int latencySamples() const noexcept;
    int numChannels() const noexcept;
    SampleRates sampleRates() const noexcept;

    struct Impl;

private:
    friend class GranularStream;
    std::unique_ptr<Impl> pimpl;
};

/**
    Stream wrapper over a GranularStretcher: takes up to maxInputFrames input frames per call and
    a fractional output frame count, and carries the fractions from call to call.

    process() returns the number of frames written to every output channel: at most
    maxOutputFrames; each result is lround(all frames requested so far) - all frames written so
    far, capped at maxOutputFrames (an excess is carried into later calls). A result of 0 or less
    means nothing was written. One call covers all channels; input pointers may alias.

    The stream must be destroyed before the stretcher it uses.
    Thread: the stretcher's thread.
*/
class GranularStream
{
public:
    static constexpr int maxOutputFrames = 2048;

    GranularStream (GranularStretcher& stretcher, int maxInputFrames, int numChannels);
    ~GranularStream();

    GranularStream (const GranularStream&) = delete;
    GranularStream& operator= (const GranularStream&) = delete;

    int process (const float* const* inputPointers, float* const* outputPointers,
                 int inputFrameCount, double outputFrameCount, double pitchRatio) noexcept;

    struct Impl;

private:
    std::unique_ptr<Impl> pimpl;
};

} // namespace tarnqv::stretch

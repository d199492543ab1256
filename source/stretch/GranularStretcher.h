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

    Grains of eight hops (the hop is 2^(floor(log2 rate) - 6) samples, 512 at 44.1 and 48 kHz)
    are placed on the output time line, read from the input history at the mapped position and
    phase-locked so that they join seamlessly; the pitch ratio of each call transposes its
    output. At time ratio 1 and pitch 1 the output is the input delayed by exactly
    latencySamples(); after any history of ratios, at a steady ratio of 1, output frame o carries
    input frame o - latency - (frames out - frames in so far).

    Deterministic and real-time safe: everything is allocated by the constructor.
    Thread: built on any thread, then used by one thread at a time (a render thread).
*/
class GranularStretcher
{
public:
    /** Both rates are the stream's sample rate (the stretcher does not convert rates; it uses
        the input rate). log2HopAdjust multiplies the default hop, and with it the grain and the
        latency, by 2^log2HopAdjust (0: the default hop). */
    GranularStretcher (SampleRates rates, int numChannels, int log2HopAdjust = 0);
    ~GranularStretcher();

    GranularStretcher (const GranularStretcher&) = delete;
    GranularStretcher& operator= (const GranularStretcher&) = delete;

    /** The latency in samples at a given rate with the default hop:
        19 x 2^(max(floor(log2(sampleRate)), 6) - 6). */
    static int latencyFor (double sampleRate) noexcept;

    int latencySamples() const noexcept;
    /** The part of the latency after the time map: an output frame leaves this long after the
        output time whose mapped input it carries. */
    int outputLatencySamples() const noexcept;
    int numChannels() const noexcept;
    SampleRates sampleRates() const noexcept;

    struct Impl;

private:
    friend class GranularStream;
    std::unique_ptr<Impl> pimpl;
};

/**
    Stream wrapper over a GranularStretcher: takes input frames and a fractional output frame
    count per call, and carries the fractions from call to call.

    process() returns the number of frames written to every output channel: at most
    maxOutputFrames; each result is lround(all frames requested so far) - all frames written so
    far, capped at maxOutputFrames (an excess is carried into later calls). A result of 0 or less
    means nothing was written. One call covers all channels; input pointers may alias. The pitch
    ratio (clamped to 0.5 .. 2) applies to the frames this call maps.

    Building a stream starts its stretcher afresh. maxInputFrames is the most frames a call
    passes (longer calls still work, in pieces); numChannels must be the stretcher's. The stream
    must be destroyed before the stretcher it uses.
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

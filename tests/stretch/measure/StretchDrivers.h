#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace tarnqv::stretch::measure
{

using Channels = std::vector<std::vector<float>>;

/** Output-to-input ratio of the 256-frame input chunk with the given index. */
using RatioPattern = std::function<double (int chunkIndex)>;

/**
    Drives one stretcher the way the doubling engine does: 256-frame input chunks, each asking
    for ratio x 256 output frames at one pitch ratio.

    Thread: one thread at a time.
*/
class StretchDriver
{
public:
    explicit StretchDriver (int numChannels);
    virtual ~StretchDriver() = default;

    virtual std::string name() const = 0;

    /** Delay in samples from input to output at ratio 1 and pitch 1, as the stretcher states it. */
    virtual int latency() const = 0;

    /** The part of latency() that follows the time map: output time t (counting the frames
        asked for so far) leaves at t + outputLatency(), carrying the input that the map gives t
        less the rest of the latency. While the ratio moves, this split decides where a given
        input frame comes out. */
    virtual int outputLatency() const = 0;

    /** Processes one chunk into the driver's scratch output; returns the frames produced. */
    virtual int process (const float* const* in, int numFrames, double ratio, double pitch) = 0;

    /** Processes one chunk and appends the frames it produced to every channel of out. */
    void feed (const float* const* in, int numFrames, double ratio, double pitch, Channels& out);

protected:
    static constexpr int scratchFrames = 16384;
    float* const* scratch() noexcept { return scratchPointers.data(); }

private:
    Channels scratchBuffers;
    std::vector<float*> scratchPointers;
};

enum class Stretcher
{
    granular,
    spectral
};

/** Our stretchers as the engine builds them at a sample rate (the spectral one with a 0.12 s
    block and a 0.03 s interval). */
std::unique_ptr<StretchDriver> makeDriver (Stretcher which, int sampleRate, int numChannels);

const char* nameOf (Stretcher which);

/** Lets GoogleTest print a stretcher by name. */
inline void PrintTo (Stretcher which, std::ostream* os) { *os << nameOf (which); }

constexpr int chunkFrames = 256;

/** Feeds the whole input in 256-frame chunks (the last one may be shorter). */
Channels run (StretchDriver& driver, const Channels& input, const RatioPattern& ratios,
              double pitch);

} // namespace tarnqv::stretch::measure

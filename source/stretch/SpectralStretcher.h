#pragma once

#include <cstdint>
#include <memory>

namespace tarnqv::stretch
{

/**
    Spectral (phase-vocoder) time-stretcher and pitch-shifter.

    configure() sets the channel count, the analysis block (window) length and the interval (hop)
    in samples. inputLatency() + outputLatency() is exactly one block length whatever the
    transposition, and at ratio 1 and factor 1 the output is the input delayed by exactly that sum.
    process() consumes inputFrames and writes exactly outputFrames to every channel; input pointers
    may alias. The time map never drifts: at a steady ratio of 1, output frame o carries input
    frame o - latency - (frames out - frames in so far).

    The transposition factor is clamped to 0.5 .. 2; below 0.98 the window shortens a little.

    Deterministic: the output depends on nothing but the calls. The processing draws no random
    numbers, so the seed (kept by seed()) does not change the output. Real-time safe:
    configure() allocates; process() and the transposition setters never allocate, lock or
    wait. Until configure() succeeds, process() writes nothing and both latencies are 0.
    Thread: built and configured on any thread, then used by one thread at a time.
*/
class SpectralStretcher
{
public:
    explicit SpectralStretcher (std::uint32_t randomSeed);
    ~SpectralStretcher();

    SpectralStretcher (const SpectralStretcher&) = delete;
    SpectralStretcher& operator= (const SpectralStretcher&) = delete;

    /** Sizes the stretcher for a channel count, a block (window) length and an interval (hop)
        in samples, and starts it afresh. Returns false and changes nothing for arguments it
        cannot serve: a split computation, a block below 64 samples, an interval below 1 or
        above half the block. Allocates. */
    bool configure (int numChannels, int blockLength, int interval, bool splitComputation);

    /** Frequency factor of the transposition, used from the next grain on. tonalityLimit 0
        means no limit; the stretcher keeps every frequency tonal, so other limits have no
        effect. */
    void setTransposeFactor (float factor, float tonalityLimit = 0.0f) noexcept;

    /** Sets the factor 2^(semitones / 12), computed in single precision. */
    void setTransposeSemitones (float semitones, float tonalityLimit = 0.0f) noexcept;

    std::uint32_t seed() const noexcept;

    int inputLatency() const noexcept;
    int outputLatency() const noexcept;

    void process (const float* const* inputs, int inputFrames,
                  float* const* outputs, int outputFrames) noexcept;

    struct Impl;

private:
    std::unique_ptr<Impl> pimpl;
};

} // namespace tarnqv::stretch

#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>

struct fftwf_plan_s;

namespace tarnqv::stretch
{

/**
    A zero-initialised array in FFTW's aligned memory (fftwf_malloc), so that every array handed
    to a plan has the alignment the plan was made for.

    Thread: any; owned by one object.
*/
template <typename T>
class AlignedArray
{
public:
    AlignedArray() = default;
    explicit AlignedArray (std::size_t count);
    ~AlignedArray();

    AlignedArray (AlignedArray&& other) noexcept;
    AlignedArray& operator= (AlignedArray&& other) noexcept;
    AlignedArray (const AlignedArray&) = delete;
    AlignedArray& operator= (const AlignedArray&) = delete;

    T* data() noexcept { return items; }
    const T* data() const noexcept { return items; }
    std::size_t size() const noexcept { return count; }
    T& operator[] (std::size_t i) noexcept { return items[i]; }
    const T& operator[] (std::size_t i) const noexcept { return items[i]; }

private:
    T* items = nullptr;
    std::size_t count = 0;
};

using Spectrum = std::complex<float>;

/**
    Real FFT of one power-of-two size over FFTW 3 in single precision.

    Plans are made at construction (FFTW_ESTIMATE, so every instance picks the same algorithm and
    gives bit-identical results) with the planner made thread-safe once per process; plans are
    destroyed under the same protection. forward() and inverse() only call FFTW's new-array
    execute functions, which are real-time safe and thread-safe. Arrays passed to them must come
    from AlignedArray.

    Thread: built and destroyed on any thread; forward() and inverse() on one thread at a time.
*/
class RealFft
{
public:
    explicit RealFft (int size);
    ~RealFft();

    RealFft (const RealFft&) = delete;
    RealFft& operator= (const RealFft&) = delete;

    int size() const noexcept { return length; }
    int numBins() const noexcept { return length / 2 + 1; }

    /** size() real samples to numBins() bins; the input is preserved. */
    void forward (const float* time, Spectrum* bins) const noexcept;

    /** numBins() bins to size() samples, unnormalised (a round trip scales by size()).
        The bins are overwritten. */
    void inverse (Spectrum* bins, float* time) const noexcept;

    /** Transforms of a size (forward and inverse counted apart) that the calling thread has
        run since it started, for benchmarks that set a stretcher's cost against that of its
        transforms. */
    static std::uint64_t transformsOnThisThread (int size, bool inverse) noexcept;

private:
    int length, sizeIndex;
    fftwf_plan_s* forwardPlan = nullptr;
    fftwf_plan_s* inversePlan = nullptr;
};

} // namespace tarnqv::stretch

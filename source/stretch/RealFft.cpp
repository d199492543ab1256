#include "stretch/RealFft.h"

#include <fftw3.h>

#include <dlfcn.h>

#include <mutex>
#include <new>
#include <utility>

namespace tarnqv::stretch
{

template <typename T>
AlignedArray<T>::AlignedArray (std::size_t n)
    : items (static_cast<T*> (fftwf_malloc (n * sizeof (T)))), count (n)
{
    if (items == nullptr && n > 0)
        throw std::bad_alloc();
    for (std::size_t i = 0; i < n; ++i)
        new (items + i) T {};
}

template <typename T>
AlignedArray<T>::~AlignedArray()
{
    fftwf_free (items);
}

template <typename T>
AlignedArray<T>::AlignedArray (AlignedArray&& other) noexcept
    : items (std::exchange (other.items, nullptr)), count (std::exchange (other.count, 0))
{
}

template <typename T>
AlignedArray<T>& AlignedArray<T>::operator= (AlignedArray&& other) noexcept
{
    if (this != &other)
    {
        fftwf_free (items);
        items = std::exchange (other.items, nullptr);
        count = std::exchange (other.count, 0);
    }
    return *this;
}

template class AlignedArray<float>;
template class AlignedArray<double>;
template class AlignedArray<Spectrum>;

namespace
{
/** Keeps the shared library that defines symbol mapped for the rest of the process. */
void keepLibraryLoaded (void* symbol)
{
    Dl_info info {};
    if (dladdr (symbol, &info) != 0 && info.dli_fname != nullptr)
        dlopen (info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE); // never closed, by design
}

/** FFTW's planner is not thread-safe by itself; this installs its own lock around planning and
    plan destruction, once per process (it also protects other users of the system FFTW).

    The plug-in's library can be unloaded by its host, and FFTW would go with it when nothing else
    uses it. Both FFTW libraries stay loaded instead: the lock hooks installed into the planner
    point into libfftw3f_threads, which must not vanish while another user of libfftw3f plans, and
    FFTW's planner state (which it only frees in fftwf_cleanup, unsafe while another user may
    hold plans) stays reachable instead of leaking at every unload. */
void makePlannerThreadSafe()
{
    static std::once_flag once;
    std::call_once (once, []
    {
        fftwf_make_planner_thread_safe();
        keepLibraryLoaded (reinterpret_cast<void*> (&fftwf_make_planner_thread_safe));
        keepLibraryLoaded (reinterpret_cast<void*> (&fftwf_execute));
    });
}

fftwf_complex* asFftw (Spectrum* bins) noexcept { return reinterpret_cast<fftwf_complex*> (bins); }

/** Transforms run on this thread, by direction and ceil (log2 (size)). */
constexpr int numSizeIndices = 32;
thread_local std::uint64_t transformCounts[2][numSizeIndices] {};

int sizeIndexOf (int size) noexcept
{
    int index = 0;
    while (index + 1 < numSizeIndices && (1 << index) < size)
        ++index;
    return index;
}
} // namespace

RealFft::RealFft (int size) : length (size), sizeIndex (sizeIndexOf (size))
{
    makePlannerThreadSafe();
    AlignedArray<float> time ((std::size_t) size);
    AlignedArray<Spectrum> bins ((std::size_t) numBins());
    forwardPlan = fftwf_plan_dft_r2c_1d (size, time.data(), asFftw (bins.data()),
                                         FFTW_ESTIMATE | FFTW_PRESERVE_INPUT);
    inversePlan = fftwf_plan_dft_c2r_1d (size, asFftw (bins.data()), time.data(),
                                         FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
    if (forwardPlan == nullptr || inversePlan == nullptr)
    {
        fftwf_destroy_plan (forwardPlan);
        fftwf_destroy_plan (inversePlan);
        throw std::bad_alloc();
    }
}

RealFft::~RealFft()
{
    fftwf_destroy_plan (forwardPlan);
    fftwf_destroy_plan (inversePlan);
}

void RealFft::forward (const float* time, Spectrum* bins) const noexcept
{
    // The plan preserves its input, so FFTW never writes through this pointer.
    fftwf_execute_dft_r2c (forwardPlan, const_cast<float*> (time), asFftw (bins));
    ++transformCounts[0][sizeIndex];
}

void RealFft::inverse (Spectrum* bins, float* time) const noexcept
{
    fftwf_execute_dft_c2r (inversePlan, asFftw (bins), time);
    ++transformCounts[1][sizeIndex];
}

std::uint64_t RealFft::transformsOnThisThread (int size, bool inverse) noexcept
{
    return transformCounts[inverse ? 1 : 0][sizeIndexOf (size)];
}

} // namespace tarnqv::stretch

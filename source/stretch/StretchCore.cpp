#include "stretch/StretchCore.h"

#include "stretch/FlushDenormals.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tarnqv::stretch
{

namespace
{
constexpr double pi = 3.14159265358979323846;

/** History the core needs: grains read up to inputLatency behind the newest frame and another
    inputLatency before that (the window shrinks to keep it so), plus a look-back hop at the
    highest pitch and one piece of new input. */
int historyCapacity (const StretchLayout& l)
{
    return 2 * l.inputLatency + (int) StretchCore::maxPitch * l.hop + StretchCore::maxInputPerPiece
           + InputHistory::tapsBefore + InputHistory::tapsAfter + 2;
}

/** Overlap-add span: from the oldest frame not yet emitted to the end of the newest grain. */
int outputCapacity (const StretchLayout& l)
{
    return l.outputLatency + StretchCore::maxOutputPerPiece + l.grainLength / 2 + 1;
}

/** Below this total weight a frame counts as uncovered: a thousandth of the weight that full
    overlap of Hann windows gives. */
float weightFloor (const StretchLayout& l)
{
    return 1.0e-3f * 0.375f * (float) l.grainLength / (float) l.hop;
}

/** Onset blocks of about a 128th of the grain (32 samples at 48 kHz), a power of two. */
int onsetBlock (const StretchLayout& l)
{
    int block = 8;
    while (block * 2 <= l.grainLength / 128)
        block *= 2;
    return block;
}

double clampPitch (double pitch)
{
    if (! std::isfinite (pitch))
        return 1.0;
    return std::clamp (pitch, StretchCore::minPitch, StretchCore::maxPitch);
}
} // namespace

StretchCore::StretchCore (const StretchLayout& l)
    : layout (l), numBins (l.fftSize / 2 + 1), fft (l.fftSize),
      history (l.numChannels, historyCapacity (l)),
      output (l.numChannels, outputCapacity (l), weightFloor (l)),
      vocoder (l.numChannels, l.fftSize, l.hop),
      onsets (onsetBlock (l)),
      frame ((size_t) l.fftSize),
      grain ((size_t) l.grainLength),
      source ((size_t) l.numChannels),
      inputRun ((size_t) l.numChannels)
{
    for (int ch = 0; ch < l.numChannels; ++ch)
    {
        spectra.emplace_back ((size_t) numBins);
        lookBackSpectra.emplace_back ((size_t) numBins);
        outputGrains.emplace_back ((size_t) l.grainLength);
    }
    for (int ch = 0; ch < l.numChannels; ++ch)
    {
        spectrumPointers.push_back (spectra[(size_t) ch].data());
        lookBackPointers.push_back (lookBackSpectra[(size_t) ch].data());
    }
    for (auto* w : { &analysisWindow, &synthesisWindow, &grainWeights, &cutAnalysis, &cutSynthesis,
                     &cutWeights })
        w->reserve ((size_t) l.grainLength);
    setWindowHalfLength (l.grainLength / 2);
    reset();
}

void StretchCore::reset() noexcept
{
    history.reset();
    output.reset();
    vocoder.reset();
    onsets.reset();
    framesIn = framesOut = nextCentre = 0;
    previousPosition = 0.0;
    hasPreviousGrain = previousWasCut = false;
    previousCutTime = 0.0;
    setWindowHalfLength (layout.grainLength / 2);
    primeWeights();
}

/** Adds the weights of the grains that would have come before the first one, had the input
    always been there, so the first frames are normalised like every later one. */
void StretchCore::primeWeights() noexcept
{
    const std::int64_t oldest = -layout.outputLatency;
    for (std::int64_t c = -layout.hop; c + windowHalf > oldest; c -= layout.hop)
    {
        const std::int64_t first = std::max (c - windowHalf, oldest);
        const auto skip = (size_t) (first - (c - windowHalf));
        output.addWeights (first, grainWeights.data() + skip, 2 * windowHalf - (int) skip);
    }
}

void StretchCore::setWindowHalfLength (int half)
{
    if (half == windowHalf)
        return;
    windowHalf = half;
    const int n = 2 * half;
    for (auto* w : { &analysisWindow, &synthesisWindow, &grainWeights, &cutAnalysis, &cutSynthesis,
                     &cutWeights })
        w->resize ((size_t) n);
    const float scale = 1.0f / (float) layout.fftSize;
    for (int i = 0; i < n; ++i)
    {
        const auto w = (float) (0.5 - 0.5 * std::cos (pi * i / half));
        analysisWindow[(size_t) i] = w;
        synthesisWindow[(size_t) i] = w * scale;
        grainWeights[(size_t) i] = w * w;
    }
}

/** Windows of the grain in hand, faded in over the onset block that ends at offset fromOffset
    and faded out over the one that ends at toOffset (offsets from the grain's centre, in output
    samples; beyond the window for no cut). */
void StretchCore::cutWindows (double fromOffset, double toOffset) noexcept
{
    const int half = windowHalf;
    if (fromOffset <= -half && toOffset >= half)
    {
        grainAnalysis = analysisWindow.data();
        grainSynthesis = synthesisWindow.data();
        grainWeight = grainWeights.data();
        return;
    }

    const auto fadeLength = (double) onsets.blockLength();
    const auto raisedCosine = [fadeLength] (double x) // 0 at x <= 0, 1 at x >= fadeLength
    {
        if (x <= 0.0)
            return 0.0f;
        if (x >= fadeLength)
            return 1.0f;
        return (float) (0.5 - 0.5 * std::cos (pi * x / fadeLength));
    };
    for (int i = 0; i < 2 * half; ++i)
    {
        const double u = i - half;
        const float fade = raisedCosine (u - (fromOffset - fadeLength)) * raisedCosine (toOffset - u);
        cutAnalysis[(size_t) i] = analysisWindow[(size_t) i] * fade;
        cutSynthesis[(size_t) i] = synthesisWindow[(size_t) i] * fade;
        cutWeights[(size_t) i] = grainWeights[(size_t) i] * fade * fade;
    }
    grainAnalysis = cutAnalysis.data();
    grainSynthesis = cutSynthesis.data();
    grainWeight = cutWeights.data();
}

void StretchCore::process (const float* const* in, int numIn, float* const* out, int numOut,
                           double pitch) noexcept
{
    ScopedFlushDenormals flushDenormals;
    numIn = std::max (numIn, 0);
    numOut = std::max (numOut, 0);
    pitch = clampPitch (pitch);

    // Cut long calls into pieces that keep the call's ratio, so the buffers stay fixed.
    const int pieces = std::max ({ 1, (numIn + maxInputPerPiece - 1) / maxInputPerPiece,
                                   (numOut + maxOutputPerPiece - 1) / maxOutputPerPiece });
    for (int i = 0; i < pieces; ++i)
    {
        const auto part = [&] (int total, int index)
        { return (int) ((std::int64_t) total * index / pieces); };
        const int inFirst = part (numIn, i), outFirst = part (numOut, i);
        processPiece (in, inFirst, part (numIn, i + 1) - inFirst, out, outFirst,
                      part (numOut, i + 1) - outFirst, pitch);
    }
}

void StretchCore::processPiece (const float* const* in, int inOffset, int numIn,
                                float* const* out, int outOffset, int numOut,
                                double pitch) noexcept
{
    for (int ch = 0; ch < layout.numChannels; ++ch)
        inputRun[(size_t) ch] = in[ch] + inOffset;
    history.push (inputRun.data(), numIn);
    onsets.scan (history, layout.numChannels);

    if (numOut > 0)
    {
        const double slope = (double) numIn / (double) numOut;
        const std::int64_t end = framesOut + numOut;
        for (; nextCentre < end; nextCentre += layout.hop)
        {
            const double mapped = (double) framesIn + (double) (nextCentre - framesOut) * slope;
            synthesiseGrain (nextCentre, mapped - layout.inputLatency, pitch);
        }
        output.emit (framesOut - layout.outputLatency, numOut, out, outOffset);
    }

    framesIn += numIn;
    framesOut += numOut;
}

void StretchCore::synthesiseGrain (std::int64_t centre, double position, double pitch) noexcept
{
    // Keep every read inside the input received so far, and inside the history behind it.
    const int reach = layout.inputLatency - InputHistory::tapsAfter - 1;
    setWindowHalfLength (std::min (layout.grainLength / 2, (int) std::floor (reach / pitch)));

    // Onsets within the window. The nearest one ahead of the centre ends the window just before
    // it; the nearest one behind starts it there, except for the first grain past an onset:
    // that one restarts its phases and takes over where the grain before it was cut.
    const double extent = pitch * (windowHalf + onsets.blockLength());
    double ahead = (double) windowHalf, behind = -(double) windowHalf;
    bool crossed = false;
    onsets.forEachIn (position - extent, position + extent, [&] (double onset)
    {
        const double offset = (onset - position) / pitch;
        if (offset > 0.0)
            ahead = std::min (ahead, offset);
        else if (hasPreviousGrain && onset > previousPosition)
        {
            crossed = true;
            behind = previousWasCut ? std::max (behind, previousCutTime - (double) centre) : std::max (behind, offset);
        }
        else
            behind = std::max (behind, offset);
    });
    if (crossed)
        vocoder.restartPhases();
    cutWindows (behind, ahead);
    previousWasCut = ahead < windowHalf;
    previousCutTime = (double) centre + ahead;
    hasPreviousGrain = true;

    for (int ch = 0; ch < layout.numChannels; ++ch)
    {
        source[(size_t) ch] = sameInputAs (ch, position, pitch);
        if (source[(size_t) ch] == ch)
            analyse (ch, position, pitch, spectrumPointers[(size_t) ch]);
        else
            std::memcpy (spectrumPointers[(size_t) ch], spectrumPointers[(size_t) source[(size_t) ch]],
                         sizeof (Spectrum) * (size_t) numBins);
    }

    const double advance = (position - previousPosition) / pitch;
    const bool lookBack = vocoder.needsLookBack (advance);
    if (lookBack)
    {
        const double earlier = position - pitch * layout.hop;
        for (int ch = 0; ch < layout.numChannels; ++ch)
            if (source[(size_t) ch] == ch)
                analyse (ch, earlier, pitch, lookBackPointers[(size_t) ch]);
            else
                std::memcpy (lookBackPointers[(size_t) ch],
                             lookBackPointers[(size_t) source[(size_t) ch]],
                             sizeof (Spectrum) * (size_t) numBins);
    }
    vocoder.process (spectrumPointers.data(), advance, lookBack ? lookBackPointers.data() : nullptr);
    previousPosition = position;

    const int n = 2 * windowHalf, size = layout.fftSize;
    const std::int64_t first = centre - windowHalf;
    for (int ch = 0; ch < layout.numChannels; ++ch)
    {
        float* samples = outputGrains[(size_t) ch].data();
        if (source[(size_t) ch] == ch)
        {
            fft.inverse (spectrumPointers[(size_t) ch], frame.data());
            // Undo the circular placement: frame index 0 is the grain's centre.
            for (int i = 0; i < n; ++i)
            {
                const int at = i - windowHalf;
                samples[i] = frame[(size_t) (at < 0 ? at + size : at)] * grainSynthesis[i];
            }
        }
        else
            std::memcpy (samples, outputGrains[(size_t) source[(size_t) ch]].data(),
                         sizeof (float) * (size_t) n);
        output.addSamples (ch, first, samples, n);
    }
    output.addWeights (first, grainWeight, n);
}

/** Windowed grain of channel ch centred on input position `position`, read at a spacing of
    `pitch`, placed with its centre at index 0 (zero phase) and transformed. */
void StretchCore::analyse (int ch, double position, double pitch, Spectrum* bins) noexcept
{
    const int half = windowHalf, size = layout.fftSize;
    history.read (ch, position - pitch * half, pitch, 2 * half, grain.data());
    float* f = frame.data();
    for (int i = 0; i < half; ++i)
        f[i] = grain[(size_t) (half + i)] * grainAnalysis[half + i];
    std::fill (f + half, f + size - half, 0.0f);
    for (int i = 0; i < half; ++i)
        f[size - half + i] = grain[(size_t) i] * grainAnalysis[i];
    fft.forward (f, bins);
}

/** The lowest channel whose input over this grain's reach is bit-identical to channel ch's
    (an aliased mono input), or ch itself. */
int StretchCore::sameInputAs (int ch, double position, double pitch) const noexcept
{
    const auto first = (std::int64_t) std::floor (position - pitch * (windowHalf + layout.hop))
                       - InputHistory::tapsBefore;
    const auto last = (std::int64_t) std::floor (position + pitch * windowHalf) + InputHistory::tapsAfter;
    const auto bytes = sizeof (float) * (size_t) (last - first + 1);
    for (int other = 0; other < ch; ++other)
        if (source[(size_t) other] == other
            && std::memcmp (history.span (ch, first), history.span (other, first), bytes) == 0)
            return other;
    return ch;
}

} // namespace tarnqv::stretch

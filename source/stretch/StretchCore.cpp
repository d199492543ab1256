#include "stretch/StretchCore.h"

#include "stretch/FlushDenormals.h"
#include "stretch/PowerOfTwo.h"
#include "stretch/SincKernel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tarnqv::stretch
{

namespace
{
constexpr double pi = 3.14159265358979323846;

/** History the grains read: up to half a window ahead of and behind a content position at
    most inputLatency behind the newest frame, and a look-back hop before that; and half a
    window more for grains read behind the map while they hold an attack in place. */
int historyCapacity (const StretchLayout& l)
{
    return l.inputLatency + l.grainLength + 2 * l.hop + StretchCore::maxInputPerPiece + 64;
}

/** Grain time line span: from the oldest position the output has still to read to the end of
    the newest grain, which lies at most maxPitch times the output latency and a piece ahead. */
int grainLineCapacity (const StretchLayout& l)
{
    return (int) std::ceil (StretchCore::maxPitch * (l.outputLatency + StretchCore::maxOutputPerPiece + 2))
           + l.grainLength / 2 + 2 * SincKernel::numTaps + 64;
}

/** Below this total weight a position counts as uncovered: a thousandth of the weight that full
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

/** The central-difference derivative of the periodic Hann window of length size is
    -0.5 sin (2 pi / size) sin (2 pi n / size); the sine's spectrum brings a factor 1 / (2i). */
float derivativeScale (int size)
{
    return (float) (-0.25 * std::sin (2.0 * pi / size));
}

/** A bin of the spectrum under that derivative, from the unwindowed bins below and above it:
    scale x (below - above) / i. */
Spectrum derivativeTerm (Spectrum below, Spectrum above, int size)
{
    const Spectrum difference = below - above;
    return Spectrum (difference.imag(), -difference.real()) * derivativeScale (size);
}

/** Shortest window worth a grain; a grain that cannot have it is left out. */
constexpr int minimumHalf = 16;
} // namespace

StretchCore::StretchCore (const StretchLayout& l)
    : layout (l), numBins (l.fftSize / 2 + 1), fft (l.fftSize),
      history (l.numChannels, historyCapacity (l)),
      grains (l.numChannels, grainLineCapacity (l), weightFloor (l)),
      vocoder (l.numChannels, l.fftSize, l.hop),
      onsets (onsetBlock (l)),
      frame ((size_t) l.fftSize),
      unwindowed ((size_t) (l.fftSize / 2 + 1)),
      source ((size_t) l.numChannels),
      inputRun ((size_t) l.numChannels)
{
    SincKernel::prepare();
    for (int ch = 0; ch < l.numChannels; ++ch)
    {
        spectra.emplace_back ((size_t) numBins);
        derivativeSpectra.emplace_back ((size_t) numBins);
        lookBackSpectra.emplace_back ((size_t) numBins);
        outputGrains.emplace_back ((size_t) l.grainLength);
        passedFrames.emplace_back ((size_t) l.fftSize);
    }
    passedSource.assign ((size_t) l.numChannels, 0);
    for (int ch = 0; ch < l.numChannels; ++ch)
    {
        spectrumPointers.push_back (spectra[(size_t) ch].data());
        derivativePointers.push_back (derivativeSpectra[(size_t) ch].data());
        lookBackPointers.push_back (lookBackSpectra[(size_t) ch].data());
    }
    for (auto* w : { &analysisWindow, &synthesisWindow, &grainWeights, &cutAnalysis, &cutSynthesis,
                     &cutWeights, &derivativeWindow })
        w->reserve ((size_t) l.grainLength);

    const int positions = nextPowerOfTwo (l.outputLatency + maxOutputPerPiece + 2);
    grainPositions.assign ((size_t) positions, 0.0);
    inputPositions.assign ((size_t) positions, 0.0);
    positionMask = positions - 1;

    reset();
}

void StretchCore::reset() noexcept
{
    history.reset();
    vocoder.reset();
    onsets.reset();
    framesIn = framesOut = nextCentre = 0;
    mappedEnd = 0.0;
    previousPosition = 0;
    hasPreviousGrain = previousWasCut = attackHeld = false;
    previousCutAt = heldAttack = heldAttackLine = readingOffset = previousContent = 0.0;

    // Before the first call the output times stand still at pitch 1 on the grain line.
    for (std::int64_t t = -layout.outputLatency; t <= 0; ++t)
    {
        positionAt (t) = (double) t;
        inputAt (t) = (double) (t - layout.inputLatency);
    }
    mappedTimesEnd = 0;
    firstUnread = -layout.outputLatency - SincKernel::tapsBefore;
    grains.reset (firstUnread);
    setWindowHalfLength (layout.grainLength / 2);
    primeWeights();
}

/** Adds the weights of the grains that would have come before the first one, had the input
    always been there, so the first positions are normalised like every later one. */
void StretchCore::primeWeights() noexcept
{
    for (std::int64_t c = -layout.hop; c + windowHalf > firstUnread; c -= layout.hop)
    {
        const std::int64_t first = std::max (c - windowHalf, firstUnread);
        const auto skip = (size_t) (first - (c - windowHalf));
        grains.addWeights (first, grainWeights.data() + skip, 2 * windowHalf - (int) skip);
    }
}

void StretchCore::setWindowHalfLength (int half)
{
    if (half == windowHalf)
        return;
    windowHalf = half;
    const int n = 2 * half;
    for (auto* w : { &analysisWindow, &synthesisWindow, &grainWeights, &cutAnalysis, &cutSynthesis,
                     &cutWeights, &derivativeWindow })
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
    and faded out over the one that ends at toOffset (offsets from the grain's centre; beyond the
    window for no cut). */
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

    // Plain windows inside the cuts, nothing outside, raised-cosine fades one onset block long
    // that end at the cuts.
    const int n = 2 * half;
    const int fade = onsets.blockLength();
    const auto toIndex = [half, n] (double offset) { return std::clamp ((int) std::ceil (offset) + half, 0, n); };
    const int fadeInEnd = toIndex (fromOffset), fadeOutEnd = toIndex (toOffset);
    std::copy (analysisWindow.begin(), analysisWindow.end(), cutAnalysis.begin());
    std::copy (synthesisWindow.begin(), synthesisWindow.end(), cutSynthesis.begin());
    std::copy (grainWeights.begin(), grainWeights.end(), cutWeights.begin());
    const auto scale = [&] (int i, float gain)
    {
        cutAnalysis[(size_t) i] *= gain;
        cutSynthesis[(size_t) i] *= gain;
        cutWeights[(size_t) i] *= gain * gain;
    };
    const auto rise = [fade] (double x) { return (float) (0.5 - 0.5 * std::cos (pi * std::clamp (x, 0.0, 1.0 * fade) / fade)); };
    if (fromOffset > -half)
        for (int i = 0; i < fadeInEnd; ++i)
            scale (i, rise ((i - half) - (fromOffset - fade)));
    if (toOffset < half)
        for (int i = std::max (fadeOutEnd - fade - 1, 0); i < n; ++i)
            scale (i, rise (toOffset - (i - half)));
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
        // This piece's output times advance the grain line by the pitch each, and the input
        // by the call's ratio (both kept up to the piece's end, where the next piece starts)...
        const double start = mappedEnd;
        const double slope = (double) numIn / (double) numOut;
        for (int i = 0; i <= numOut; ++i)
        {
            positionAt (framesOut + i) = start + pitch * i;
            inputAt (framesOut + i) = (double) framesIn + slope * i - layout.inputLatency;
        }
        mappedEnd = start + pitch * numOut;
        mappedTimesEnd = framesOut + numOut;

        // ...and the grains centred on the stretch of grain line they cover read the input at
        // the position the call's ratio maps their output time to.
        for (; (double) nextCentre < mappedEnd; nextCentre += layout.hop)
        {
            const double outputOffset = ((double) nextCentre - start) / pitch;
            synthesiseGrain (nextCentre, (double) framesIn + outputOffset * slope - layout.inputLatency);
        }
        emit (framesOut - layout.outputLatency, numOut, out, outOffset);
    }

    framesIn += numIn;
    framesOut += numOut;
}

/** The grain centred on `centre` reads the input around readingFor (content), rounded to a
    whole position, unless it is the first past an onset: then it restarts the phases, and it is
    read where the onset's attack comes out at the output time the time map gives it. */
void StretchCore::synthesiseGrain (std::int64_t centre, double content) noexcept
{
    auto position = (std::int64_t) std::floor (readingFor (centre, content) + 0.5);
    double restartOffset = 0.0;
    const auto* onset = onsetPassedBy (position);
    if (onset != nullptr)
    {
        // Never before the onset's cut, which must stay behind the grain's centre.
        const double reading = std::max (readingThatPlaces (onset->attack, centre), onset->cut);
        position = (std::int64_t) std::floor (reading + 0.5);
        restartOffset = reading - (double) position;
        // Below a millionth of a sample the offset is rounding in the map's arithmetic (a whole
        // reading at pitch and ratio 1): the grain then passes through untransformed.
        if (std::abs (restartOffset) < 1.0e-6)
            restartOffset = 0.0;
        holdAttack (onset->attack, (double) centre + onset->attack - reading, reading - content);
    }

    // The window must start where the output has not read yet, end within the input received
    // so far, and (with its look-back) stay inside the history.
    const auto half = (int) std::min<std::int64_t> ({ layout.grainLength / 2, centre - firstUnread,
                                                      history.end() - position, position - oldestReadable() });
    if (half < minimumHalf)
        return;
    setWindowHalfLength (half);
    if (onset != nullptr)
        vocoder.restartPhases (restartOffset);
    cutAtOnsets (centre, position, onset != nullptr);
    for (int ch = 0; ch < layout.numChannels; ++ch)
        source[(size_t) ch] = sameInputAs (ch, position);

    const auto advance = (double) (position - previousPosition);
    previousPosition = position;
    hasPreviousGrain = true;
    if (vocoder.passesThrough (advance))
    {
        passGrainThrough (centre, position);
        return;
    }
    if (vocoder.needsPrevious())
        supplyPreviousSpectra();

    const bool derivative = vocoder.needsDerivative (advance);
    const bool lookBack = vocoder.needsLookBack (advance);
    analyseGrain (position, derivative, lookBack);
    vocoder.process (spectrumPointers.data(), advance, derivative ? derivativePointers.data() : nullptr,
                     lookBack ? lookBackPointers.data() : nullptr);

    const int n = 2 * half, size = layout.fftSize;
    const std::int64_t first = centre - half;
    for (int ch = 0; ch < layout.numChannels; ++ch)
    {
        float* samples = outputGrains[(size_t) ch].data();
        if (source[(size_t) ch] == ch)
        {
            fft.inverse (spectrumPointers[(size_t) ch], frame.data());
            // Undo the circular placement: frame index 0 is the grain's centre.
            std::memcpy (samples, frame.data() + size - half, sizeof (float) * (size_t) half);
            std::memcpy (samples + half, frame.data(), sizeof (float) * (size_t) half);
            for (int i = 0; i < n; ++i)
                samples[i] *= grainSynthesis[i];
        }
        else
            std::memcpy (samples, outputGrains[(size_t) source[(size_t) ch]].data(),
                         sizeof (float) * (size_t) n);
        grains.addSamples (ch, first, samples, n);
    }
    grains.addWeights (first, grainWeight, n);
}

/** Where the grain centred on `centre` reads, `content` being where the time map puts it.
    Grains that carry the last attack are read so that it sits where the restarting grain put it,
    one hop apart: read where the map says, they would carry it earlier while the ratio
    compresses and later while it stretches (pre-echo, and a smeared onset). That holds until a
    grain read nearer the map would neither hold the attack nor reach back over where it came
    out; from there the reading returns to the map by at most a quarter of the map's own advance
    per grain rather than in one jump, so every advance stays one that the vocoder measures
    against the grain before. */
double StretchCore::readingFor (std::int64_t centre, double content) noexcept
{
    const double step = 0.25 * std::abs (content - previousContent);
    previousContent = content;
    const double offset = readingOffset > 0.0 ? std::max (readingOffset - step, 0.0)
                                              : std::min (readingOffset + step, 0.0);
    if (attackHeld)
    {
        const auto half = (double) (layout.grainLength / 2);
        const double held = (double) centre + heldAttack - heldAttackLine;
        // Far from ratio 1 a held grain would soon run out of input to read: it then lets go,
        // keeping at least a hop of window either side.
        const bool roomy = std::min ((double) history.end() - held, held - (double) oldestReadable()) >= layout.hop;
        if (roomy && (content + offset - half < heldAttack || (double) centre - half < heldAttackLine))
        {
            readingOffset = held - content;
            return held;
        }
        attackHeld = false;
    }
    readingOffset = offset;
    return content + offset;
}

/** From the grain that restarts at an attack (input position `attack`, put at grain position
    `line`, read `offset` samples off the map) on, the grains keep the attack in place. */
void StretchCore::holdAttack (double attack, double line, double offset) noexcept
{
    attackHeld = true;
    heldAttack = attack;
    heldAttackLine = line;
    readingOffset = offset;
}

/** The oldest position a grain can read at: its look-back hop must stay inside the history. */
std::int64_t StretchCore::oldestReadable() const noexcept
{
    return history.end() - history.capacity() + layout.hop + 1;
}

/** The latest onset that the grain read at `position` is the first to pass: its cut lies after
    the previous grain's position and at or before this one (and within a window's reach). */
const OnsetDetector::Onset* StretchCore::onsetPassedBy (std::int64_t position) const noexcept
{
    if (! hasPreviousGrain)
        return nullptr;
    const OnsetDetector::Onset* passed = nullptr;
    const auto from = std::max ((double) previousPosition + 0.5,
                                (double) (position - layout.grainLength / 2 - onsets.blockLength()));
    onsets.forEachIn (from, (double) position, [&] (const OnsetDetector::Onset& onset) { passed = &onset; });
    return passed;
}

/** Where the grain centred on `centre` must read the input for input position `inputPosition`
    to come out at the output time that the time map gives it. The output runs through a grain
    at the pitch while the map runs through the input at the call's ratio, so a grain meets the
    map at one point only, its centre unless it is read here; the grain that restarts the phases
    at an attack sets where the attack and everything phase-locked to it sit. */
double StretchCore::readingThatPlaces (double inputPosition, std::int64_t centre) noexcept
{
    // The mapped output times run from the oldest still to be emitted to mappedTimesEnd; find
    // the segment between two of them over which the map reaches the input position.
    const std::int64_t oldest = framesOut - layout.outputLatency;
    std::int64_t t = mappedTimesEnd - 1;
    while (t > oldest && inputAt (t) > inputPosition)
        --t;
    const double from = inputAt (t), to = inputAt (t + 1);
    const double fraction = to > from ? (inputPosition - from) / (to - from) : 0.0;
    const double grainPosition = positionAt (t) + fraction * (positionAt (t + 1) - positionAt (t));
    return inputPosition - (grainPosition - (double) centre);
}

/** Onsets within the window of the grain in hand. The nearest one ahead of the centre ends the
    window just before it, or just before where the time map puts it on the grain line if that
    comes first (while the ratio compresses, the quiet before an onset would otherwise run on
    over the attack that a later grain puts there, and soften it); the nearest one behind starts
    the window there, except for the first grain past an onset (restarts): that one takes over
    where the grain before it was cut, or at the onset if that lies earlier on the grain line. */
void StretchCore::cutAtOnsets (std::int64_t centre, std::int64_t position, bool restarts) noexcept
{
    const int half = windowHalf;
    double ahead = (double) half, behind = -(double) half;
    const auto reach = (double) (half + onsets.blockLength());
    onsets.forEachIn ((double) position - reach, (double) position + reach, [&] (const OnsetDetector::Onset& onset)
    {
        const double offset = onset.cut - (double) position;
        if (offset > 0.0)
            ahead = std::min ({ ahead, offset, onset.cut - readingThatPlaces (onset.cut, centre) });
        else if (restarts && onset.cut > (double) previousPosition && previousWasCut)
            behind = std::max (behind, std::min (previousCutAt - (double) centre, offset));
        else
            behind = std::max (behind, offset);
    });
    cutWindows (behind, ahead);
    previousWasCut = ahead < half;
    previousCutAt = (double) centre + ahead;
}

/** The analysis spectra of every channel, with those the vocoder asked for: under the
    window's derivative, and one hop back. */
void StretchCore::analyseGrain (std::int64_t position, bool derivative, bool lookBack) noexcept
{
    const auto analyseAll = [this] (std::vector<Spectrum*>& bins, std::int64_t at, const float* window)
    {
        for (int ch = 0; ch < layout.numChannels; ++ch)
        {
            const int from = source[(size_t) ch];
            if (from == ch)
                analyse (ch, at, bins[(size_t) ch], window);
            else
                std::memcpy (bins[(size_t) ch], bins[(size_t) from], sizeof (Spectrum) * (size_t) numBins);
        }
    };

    if (grainAnalysis == analysisWindow.data() && 2 * windowHalf == layout.fftSize)
    {
        // A whole Hann window as long as the FFT: one transform gives both spectra.
        for (int ch = 0; ch < layout.numChannels; ++ch)
        {
            const int from = source[(size_t) ch];
            if (from == ch)
                analyseUnderHann (ch, position, spectrumPointers[(size_t) ch],
                                  derivative ? derivativePointers[(size_t) ch] : nullptr);
            else
                for (auto* bins : { &spectrumPointers, &derivativePointers })
                    std::memcpy ((*bins)[(size_t) ch], (*bins)[(size_t) from], sizeof (Spectrum) * (size_t) numBins);
        }
    }
    else
    {
        analyseAll (spectrumPointers, position, grainAnalysis);
        if (derivative)
        {
            // Central differences, so the derivative matches the window actually used, cuts and all.
            const int last = 2 * windowHalf - 1;
            derivativeWindow[0] = 0.5f * grainAnalysis[1];
            for (int i = 1; i < last; ++i)
                derivativeWindow[(size_t) i] = 0.5f * (grainAnalysis[i + 1] - grainAnalysis[i - 1]);
            derivativeWindow[(size_t) last] = -0.5f * grainAnalysis[last - 1];
            analyseAll (derivativePointers, position, derivativeWindow.data());
        }
    }
    if (lookBack)
        analyseAll (lookBackPointers, position - layout.hop, grainAnalysis);
}

/** Grain of channel ch centred on input position `position` under `window`, placed with its
    centre at index 0 (zero phase) and transformed. */
void StretchCore::analyse (int ch, std::int64_t position, Spectrum* bins, const float* window) noexcept
{
    placeFrame (ch, position, window, frame.data());
    fft.forward (frame.data(), bins);
}

/** Channel ch's grain centred on `position` under `window`, placed in an FFT frame with its
    centre at index 0 (zero phase). */
void StretchCore::placeFrame (int ch, std::int64_t position, const float* window, float* f) const noexcept
{
    const int half = windowHalf, size = layout.fftSize;
    const float* x = history.span (ch, position - half);
    for (int i = 0; i < half; ++i)
        f[i] = x[half + i] * window[half + i];
    std::fill (f + half, f + size - half, 0.0f);
    for (int i = 0; i < half; ++i)
        f[size - half + i] = x[i] * window[i];
}

/** A grain the vocoder leaves as it is: it reconstructs its input, so it needs no transform.
    Its analysis frames are kept in case the next grain needs them as its previous spectra. */
void StretchCore::passGrainThrough (std::int64_t centre, std::int64_t position) noexcept
{
    vocoder.passThrough();

    const int n = 2 * windowHalf;
    const std::int64_t first = centre - windowHalf;
    for (int ch = 0; ch < layout.numChannels; ++ch)
    {
        const int from = source[(size_t) ch];
        passedSource[(size_t) ch] = from;
        float* samples = outputGrains[(size_t) ch].data();
        if (from == ch)
        {
            placeFrame (ch, position, grainAnalysis, passedFrames[(size_t) ch].data());
            const float* x = history.span (ch, first - centre + position);
            for (int i = 0; i < n; ++i)
                samples[i] = x[i] * grainWeight[i];
        }
        else
            std::memcpy (samples, outputGrains[(size_t) from].data(), sizeof (float) * (size_t) n);
        grains.addSamples (ch, first, samples, n);
    }
    grains.addWeights (first, grainWeight, n);
}

void StretchCore::supplyPreviousSpectra() noexcept
{
    for (int ch = 0; ch < layout.numChannels; ++ch)
    {
        const int from = passedSource[(size_t) ch];
        if (from == ch)
            fft.forward (passedFrames[(size_t) ch].data(), vocoder.previousSpectrum (ch));
        else
            std::memcpy (vocoder.previousSpectrum (ch), vocoder.previousSpectrum (from),
                         sizeof (Spectrum) * (size_t) numBins);
    }
    vocoder.previousSupplied();
}

/** The spectra of channel ch's grain centred on `position` under the periodic Hann window of
    the FFT's length and, when derivative is not null, under that window's central-difference
    derivative, from one transform of the unwindowed grain: the window is a cosine, which only
    mixes neighbouring bins. */
void StretchCore::analyseUnderHann (int ch, std::int64_t position, Spectrum* bins,
                                    Spectrum* derivative) noexcept
{
    const int size = layout.fftSize, half = size / 2;
    const float* x = history.span (ch, position - half);
    float* f = frame.data();
    std::memcpy (f, x + half, sizeof (float) * (size_t) half);
    std::memcpy (f + half, x, sizeof (float) * (size_t) half);
    Spectrum* r = unwindowed.data();
    fft.forward (f, r);

    // Bins beyond either end mirror those inside (the input is real). Plain float arithmetic on
    // the interleaved bins, so the loop vectorises.
    const auto* in = reinterpret_cast<const float*> (r);
    auto* out = reinterpret_cast<float*> (bins);
    const auto edge = [&] (int k, Spectrum below, Spectrum above)
    {
        bins[k] = 0.5f * r[k] + 0.25f * (below + above);
        if (derivative != nullptr)
            derivative[k] = derivativeTerm (below, above, size);
    };
    edge (0, std::conj (r[1]), r[1]);
    for (int k = 1; k < half; ++k)
    {
        const int i = 2 * k;
        out[i] = 0.5f * in[i] + 0.25f * (in[i - 2] + in[i + 2]);
        out[i + 1] = 0.5f * in[i + 1] + 0.25f * (in[i - 1] + in[i + 3]);
    }
    if (derivative != nullptr)
    {
        auto* d = reinterpret_cast<float*> (derivative);
        const float scale = derivativeScale (size);
        for (int k = 1; k < half; ++k)
        {
            const int i = 2 * k;
            d[i] = scale * (in[i - 1] - in[i + 3]);
            d[i + 1] = -scale * (in[i - 2] - in[i + 2]);
        }
    }
    edge (half, r[half - 1], std::conj (r[half - 1]));
}

/** The lowest channel whose input over this grain's reach is bit-identical to channel ch's
    (an aliased mono input), or ch itself. */
int StretchCore::sameInputAs (int ch, std::int64_t position) const noexcept
{
    const std::int64_t first = position - windowHalf - layout.hop;
    const auto bytes = sizeof (float) * (size_t) (2 * windowHalf + layout.hop);
    for (int other = 0; other < ch; ++other)
        if (source[(size_t) other] == other
            && std::memcmp (history.span (ch, first), history.span (other, first), bytes) == 0)
            return other;
    return ch;
}

/** Writes output times [firstTime, firstTime + n): the grain line read at each time's position,
    through the sinc interpolator unless the position is whole. */
void StretchCore::emit (std::int64_t firstTime, int n, float* const* out, int outOffset) noexcept
{
    const auto lastWhole = (std::int64_t) std::floor (positionAt (firstTime + n - 1));
    grains.finalise (lastWhole + SincKernel::tapsAfter + 1);

    SincKernel::Weights weights;
    for (int i = 0; i < n; ++i)
    {
        const double position = positionAt (firstTime + i);
        const double whole = std::floor (position);
        const auto at = (std::int64_t) whole;
        if (position == whole)
        {
            for (int ch = 0; ch < layout.numChannels; ++ch)
                out[ch][outOffset + i] = *grains.finalised (ch, at);
            continue;
        }
        SincKernel::weightsFor (position - whole, weights);
        for (int ch = 0; ch < layout.numChannels; ++ch)
            out[ch][outOffset + i] = SincKernel::apply (grains.finalised (ch, at - SincKernel::tapsBefore),
                                                        weights);
    }
    firstUnread = lastWhole + SincKernel::tapsAfter + 1;
}

} // namespace tarnqv::stretch

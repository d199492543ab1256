/*
 * Sets up an engine and derives its delay and pitch settings from the mode, the intensity and the
 * variation seed. The constructor loads the seed's preset first, then builds one of two
 * stretchers, sizes the buffers from the resulting latency and finally works out the starting
 * delay. A later seed change repeats the preset, pitch and delay steps in that order, because the
 * last two read what the preset stored. The static latency functions share their helpers with the
 * constructor, so both arrive at the same numbers.
 */
#include "engine/Engine.h"

#include <algorithm>
#include <cmath>

namespace tarnqv::doubler
{

namespace
{
constexpr double minSampleRate = 8000.0, maxSampleRate = 768000.0, fallbackSampleRate = 44100.0;

// Both bands' level history before the first frame (dB).
constexpr double initialLevelDb = -120.0;

// Two-valued constants, indexed by modeIndex(): { "UNI A" and "UNI B", "ELECTRIC DI" }.
constexpr double baseDelaysMs[2] = { 115.0, 20.866213152 };
constexpr double pitchOffsetSlopes[2] = { 0.70, 0.85 };
constexpr double pitchOffsetBases[2] = { 0.45, 0.55 };
constexpr double driftSpreadSlopes[2] = { 0.24, 0.28 };
constexpr double driftSpreadBases[2] = { 0.14, 0.18 };

// Timing centre of each preset; index 0 for any seed that is not one of the six.
constexpr double timingCentresMs[7] = { 0.0, -4.5, 4.5, -3.0, 3.0, -1.5, 1.5 };

// Any mode other than "ELECTRIC DI", even an unknown one, uses the first column.
int modeIndex (int engineMode) noexcept { return engineMode == EngineMode::electricDi ? 1 : 0; }

int presetIndexOf (std::uint32_t seed) noexcept
{
    // The result indexes timingCentresMs, so kVariationSeeds must not grow beyond that table's
    // seven entries.
    for (std::size_t i = 1; i < kVariationSeeds.size(); ++i)
        if (kVariationSeeds[i] == seed)
            return (int) i;
    return 0;
}

// Each step can be undone (xor with a right shift, multiplication by an odd number), so different
// seeds never share a hash. 0 stays 0.
std::uint32_t lowbias32 (std::uint32_t x) noexcept
{
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

// The two constants differ, so one seed starts the jitter and drift generators from different
// values.
std::uint32_t jitterHash (std::uint32_t seed) noexcept { return lowbias32 (seed ^ 0x9E3779B9u); }
std::uint32_t driftHash (std::uint32_t seed) noexcept { return lowbias32 (seed ^ 0xC8013EA4u); }

// A hash as a value in -1..1 and in 0..1.
double signedUnit (std::uint32_t h) noexcept { return 2.0 * (double) h / 4294967295.0 - 1.0; }
// Hash 0 gives 0 and the largest hash, 4294967295, gives 1.
double unit (std::uint32_t h) noexcept { return (signedUnit (h) + 1.0) * 0.5; }

double sanitisedSampleRate (double rate) noexcept
{
    // NaN needs its own test, because clamp would pass it through. Infinity becomes 768000, while
    // 0 and negative rates become 8000.
    return std::isnan (rate) ? fallbackSampleRate : std::clamp (rate, minSampleRate, maxSampleRate);
}

int baseDelaySamplesAt (double sanitisedRate, int engineMode) noexcept
{
    // At 48000 Hz this is 5520 samples for 115 ms, and 1002 (from 1001.58) for "ELECTRIC DI".
    return (int) std::lround (baseDelaysMs[modeIndex (engineMode)] * sanitisedRate / 1000.0);
}

// "UNI B": a 120 ms window every 30 ms, at the rate as a float.
bool configureSpectral (stretch::SpectralStretcher& stretcher, int numChannels, double sanitisedRate)
{
    // The lengths are cut to whole samples: 5760 and 1440 at 48000 Hz. The constructor and
    // stretcherLatencyFor both come through here, so the latency told in advance matches the one
    // built.
    const auto s = (double) (float) sanitisedRate;
    return stretcher.configure (numChannels, (int) (0.12 * s), (int) (0.03 * s), false);
}

double clampedIntensity (double value, double fallback) noexcept
{
    // NaN and both infinities take the fallback instead of being clamped; a finite 2.5 becomes 2.
    return std::isfinite (value) ? std::clamp (value, 0.0, 2.0) : fallback;
}
} // namespace

// baseDelaySamples is computed from the sanitised sampleRate member, so that member must be
// declared first. The offset generator takes the default seed whatever seed is passed, while the
// jitter and drift generators depend on it.
Engine::Engine (double rate, int channels, int mode, double initialIntensity, std::uint32_t seed)
    : sampleRate (sanitisedSampleRate (rate)),
      numChannels (std::max (1, channels)),
      engineMode (mode),
      baseDelayMs (baseDelaysMs[modeIndex (mode)]),
      baseDelaySamples (baseDelaySamplesAt (sampleRate, mode)),
      offsetRng (kDefaultVariationSeed),
      jitterRng (jitterHash (seed)),
      driftRng (driftHash (seed)),
      variationSeed (seed),
      variationActive (seed != kDefaultVariationSeed),
      intensity (clampedIntensity (initialIntensity, 1.0)),
      skipFirstOnset (mode == EngineMode::electricDi)
{
    jassert (engineMode == EngineMode::electricDi || engineMode == EngineMode::uniA
             || engineMode == EngineMode::uniB);

    // Has to precede the transposition and the target delay below, which read the pitch and timing
    // it sets.
    loadVariationPreset();

    // Detector: 8 ms power windows, a one-pole high-pass at 900 Hz, and the levels of the frames
    // (64 samples each) of the last riseReferenceMs.
    const auto windowLength = (std::size_t) std::max (std::lround (0.008 * sampleRate), 64L);
    // The window is 384 samples at 48000 Hz and never shorter than one frame of 64.
    fullPowerWindow.assign (windowLength, 0.0);
    highPowerWindow.assign (windowLength, 0.0);
    // Dividing by 64000 turns milliseconds into samples (1000) and samples into frames (64) in one
    // step; rounding up keeps the history from falling short of the reference time.
    const auto historyFrames = (std::size_t) std::ceil (riseReferenceMs * sampleRate / 64000.0);
    fullLevelHistoryDb.assign (historyFrames, initialLevelDb);
    highLevelHistoryDb.assign (historyFrames, initialLevelDb);
    // The constant is 2 pi times 900, which gives a coefficient of about 0.889 at 48000 Hz.
    highPassCoeff = std::exp (-5654.8667764616275 / sampleRate);

    const auto channelCount = (std::size_t) numChannels;
    if (engineMode == EngineMode::uniB)
    {
        signalsmithStretch = std::make_unique<stretch::SpectralStretcher> (kDefaultVariationSeed);
        configureSpectral (*signalsmithStretch, numChannels, sampleRate);
        applySpectralTransposition();
        // Read after the configuration, since the window and hop lengths are set there.
        stretcherLatencySamples = signalsmithStretch->inputLatency() + signalsmithStretch->outputLatency();
    }
    else
    {
        const auto rateHz = (int) std::lround (sampleRate);
        bungeeStretcher = std::make_unique<stretch::GranularStretcher> (
            stretch::SampleRates { rateHz, rateHz }, numChannels, 0);
        bungeeStream = std::make_unique<stretch::GranularStream> (*bungeeStretcher, chunkSize, numChannels);
        stretcherLatencySamples = stretch::GranularStretcher::latencyFor (sampleRate);
    }

    stretchOutput.assign (channelCount, std::vector<float> ((std::size_t) stretchOutputSize, 0.0f));
    inputPointers.assign (channelCount, nullptr);
    outputPointers.assign (channelCount, nullptr);
    wetRing.assign (channelCount, std::vector<float> ((std::size_t) ringSize, 0.0f));

    // This is also the length of the dry delay lines, and the floor of 1 keeps them from being
    // empty.
    latencySamples = std::max (1, stretcherLatencySamples + baseDelaySamples);
    dryDelayLines.assign (channelCount, std::vector<float> ((std::size_t) latencySamples, 0.0f));
    dryBlock.assign (channelCount, std::vector<float> ((std::size_t) stretchOutputSize, 0.0f));
    // These pointers go straight into the vectors of dryBlock, so resizing those later would leave
    // them dangling.
    for (const auto& block : dryBlock)
        dryPointers.push_back (block.data());
    dryIndex = 0;

    // Initial delay. "ELECTRIC DI" starts from one draw of its offset distribution; generator and
    // distribution are fresh here, so every such engine starts with the same offset.
    if (engineMode == EngineMode::electricDi)
        onsetOffsetMs = std::max (std::min (10.84 + 19.43 * drawNormal (offsetRng), 41.612866185),
                                  -20.866213152);
    // The lowest offset cancels the "ELECTRIC DI" base delay exactly. Without a variation the
    // target is then 0 at intensity 1 and about -20.87 ms at intensity 2, which is why negative
    // values are handled below.
    updateTargetDelay();

    // The double never runs ahead of the input: a negative delay would starve the ring.
    currentDelayMs = std::max (targetDelayMs, 0.0);

    // A target of 115 ms at 48000 Hz gives 5520 samples. A negative target gives none, and half
    // the ring is the upper limit.
    const auto preload = std::min<long> (std::max (std::lround (targetDelayMs * sampleRate / 1000.0), 0L),
                                         ringSize / 2);
    wetReadIndex = 0;
    // The writer starts ahead of the reader in a ring of zeros, so the first samples read are
    // silence for the length of the delay.
    wetWriteIndex = preload;
    wetFill = preload;
}

Engine::~Engine() = default;

void Engine::setVariationSeed (std::uint32_t seed)
{
    // Setting the same seed again must not restart the generators or clear the running jitter and
    // drift.
    if (seed == variationSeed)
        return;

    variationSeed = seed;
    variationActive = seed != kDefaultVariationSeed;
    jitterRng.seed (jitterHash (seed));
    driftRng.seed (driftHash (seed));
    loadVariationPreset();
    applySpectralTransposition();
    updateTargetDelay();
}

void Engine::loadVariationPreset()
{
    // Neutral values come first: they are the final ones for the default seed, and they clear the
    // jitter and drift a previous seed left behind.
    timingCentreMs = 0.0;
    jitterTimeConstantMs = 900.0;
    timingJitterMs = 0.0;
    pitchOffsetCents = 0.0;
    driftSigmaCents = 0.0;
    driftTimeConstantMs = 650.0;
    driftStateCents = 0.0;
    pitchCents = 0.0;

    if (! variationActive)
        return;

    // Straight from hashes of the seed: nothing is drawn from the generators here.
    const int k = modeIndex (engineMode);
    const double sDrift = signedUnit (driftHash (variationSeed));
    // A seed outside the six presets gets a centre of 0 but still has its own jitter, pitch offset
    // and drift.
    timingCentreMs = timingCentresMs[presetIndexOf (variationSeed)];
    jitterTimeConstantMs = 850.0 + 550.0 * unit (jitterHash (variationSeed));
    // The sign and the size come from the same hash, and the base keeps the offset away from 0.
    // For "UNI A", -0.5 gives -(0.5 x 0.70 + 0.45) = -0.80 cents.
    pitchOffsetCents = (sDrift < 0.0 ? -1.0 : 1.0) * (std::abs (sDrift) * pitchOffsetSlopes[k] + pitchOffsetBases[k]);
    driftSigmaCents = driftSpreadBases[k] + driftSpreadSlopes[k] * unit (lowbias32 (variationSeed ^ 0x13198A2Eu));
    // Lies between 700 and 1600 ms.
    driftTimeConstantMs = 700.0 + 900.0 * unit (lowbias32 (variationSeed ^ 0x03707344u));
    pitchCents = pitchOffsetCents;
}

void Engine::applySpectralTransposition()
{
    // The stretcher exists in "UNI B" alone, so this does nothing in the other modes. Cents become
    // semitones: -0.80 cents is -0.008.
    if (signalsmithStretch != nullptr)
        signalsmithStretch->setTransposeSemitones ((float) (variationActive ? pitchCents / 100.0 : 0.0), 0.0f);
}

void Engine::updateTargetDelay() noexcept
{
    const double variationMs = variationActive ? timingCentreMs + timingJitterMs : 0.0;
    // "ELECTRIC DI" keeps its full offset at intensities below 1, whereas the other modes fall
    // back to the bare base delay at 0. In "UNI A" an offset of 10 ms and a variation of -4.5 ms
    // at intensity 2 give 115 + 5.5 x 2 = 126 ms.
    const double factor = engineMode == EngineMode::electricDi ? std::max (1.0, intensity) : intensity;
    targetDelayMs = baseDelayMs + (onsetOffsetMs + variationMs) * factor;
}

double Engine::drawNormal (std::mt19937& generator)
{
    // Injected values are used up first and leave the generator where it was. Their array must
    // stay alive and hold at least as many values as the counter says.
    if (injectedNormalsLeft > 0)
    {
        --injectedNormalsLeft;
        return *injectedNormals++;
    }
    return standardNormal (generator);
}

int Engine::stretcherLatencyFor (double rate, int channels, int mode)
{
    const double sanitisedRate = sanitisedSampleRate (rate);
    if (mode != EngineMode::uniB)
        return stretch::GranularStretcher::latencyFor (sanitisedRate);

    // Only a configured stretcher can tell its latency, so a temporary one is built with the
    // constructor's settings.
    stretch::SpectralStretcher stretcher (kDefaultVariationSeed);
    configureSpectral (stretcher, std::max (1, channels), sanitisedRate);
    return stretcher.inputLatency() + stretcher.outputLatency();
}

int Engine::baseDelaySamplesFor (double rate, int mode) noexcept
{
    // Sanitises the rate as the constructor does, so an out-of-range rate gives the same base
    // delay in both.
    return baseDelaySamplesAt (sanitisedSampleRate (rate), mode);
}

} // namespace tarnqv::doubler

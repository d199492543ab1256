// stretch_quality: quality, latency and CPU figures of our two stretchers beside Rubber Band's
// R2 and R3 engines, all on the same generated signals (fixed seeds) and driven the same way,
// in 256-frame chunks. Prints a table, or with --tsv one `stretcher<TAB>check<TAB>value` line
// per figure.

#include "BenchClock.h"
#include "RubberBandDriver.h"
#include "Scenarios.h"
#include "Signals.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace
{
using namespace tarnqv::stretch::measure;

using Factory = std::function<std::unique_ptr<StretchDriver> (int sampleRate, int numChannels, double pitch)>;

struct Contender
{
    std::string name;
    Factory make;
    double cpuCents; // detune of the CPU run
};

std::vector<Contender> contenders()
{
    return {
        { "granular", [] (int rate, int ch, double) { return makeDriver (Stretcher::granular, rate, ch); }, 7.0 },
        { "spectral", [] (int rate, int ch, double) { return makeDriver (Stretcher::spectral, rate, ch); }, 2.0 },
        { "rubberband-r2", [] (int rate, int ch, double pitch)
          { return makeRubberBandDriver (RubberBandEngine::faster, rate, ch, pitch); }, 7.0 },
        { "rubberband-r3", [] (int rate, int ch, double pitch)
          { return makeRubberBandDriver (RubberBandEngine::finer, rate, ch, pitch); }, 7.0 },
    };
}

double centsToRatio (double cents) { return std::pow (2.0, cents / 1200.0); }

constexpr auto threadSeconds = tarnqv::bench::threadCpuSeconds;

enum class Material
{
    plucked,
    noise
};

/** CPU time the processing thread spends on 60 s of stereo material at 48 kHz with the time
    map's random ratios, as a percentage of the audio's duration: the median of five runs,
    construction excluded, with no denormal guard around the calls. Plucked strings are the
    typical case, full-scale white noise (a spectral peak in every few bins) the worst. Thread
    CPU time rather than wall-clock time keeps the figure steady on a machine shared with other
    work. */
double cpuPercentOn (Material material, const Contender& c)
{
    constexpr int rate = 48000, seconds = 60, runs = 5;
    const int length = seconds * rate;
    const Channels input = material == Material::plucked
                               ? Channels { pluckedStrings (length, rate, 51), pluckedStrings (length, rate, 52) }
                               : Channels { whiteNoise (length, 1.0f, 53), whiteNoise (length, 1.0f, 54) };
    const int chunks = length / chunkFrames;
    const auto ratios = wanderingRatios (chunks);
    const double pitch = centsToRatio (c.cpuCents);

    std::vector<double> times;
    for (int run = 0; run < runs; ++run)
    {
        auto driver = c.make (rate, 2, pitch);
        const double start = threadSeconds();
        for (int chunk = 0; chunk < chunks; ++chunk)
        {
            const float* in[] = { input[0].data() + chunk * chunkFrames, input[1].data() + chunk * chunkFrames };
            driver->process (in, chunkFrames, ratios (chunk), pitch);
        }
        times.push_back (threadSeconds() - start);
    }
    std::sort (times.begin(), times.end());
    return 100.0 * times[runs / 2] / seconds;
}

double cpuPercent (const Contender& c) { return cpuPercentOn (Material::plucked, c); }

struct Check
{
    std::string name;
    int decimals;
    std::function<double (const Contender&)> measure;
};

std::vector<Check> checks()
{
    std::vector<Check> list;
    for (const int rate : { 22050, 44100, 48000, 96000, 192000 })
        list.push_back ({ "latency_" + std::to_string (rate), 0,
                          [rate] (const Contender& c) { return (double) impulseDelay (*c.make (rate, 1, 1.0)); } });
    list.push_back ({ "identity_snr_db", 2, [] (const Contender& c)
                      { return identitySnrDb (*c.make (48000, 1, 1.0), 48000, 3.0); } });
    list.push_back ({ "identity_snr_db_22050", 2, [] (const Contender& c)
                      { return identitySnrDb (*c.make (22050, 1, 1.0), 22050, 3.0); } });
    struct Pitch { const char* name; double cents, ratio; };
    for (const auto p : { Pitch { "pitch_error_hz_plus7", 7.0, 1.0 }, Pitch { "pitch_error_hz_minus3", -3.0, 1.0 },
                          Pitch { "pitch_error_hz_ratio13", 7.0, 1.3 } })
        list.push_back ({ p.name, 6, [p] (const Contender& c)
                          { return pitchErrorHz (*c.make (48000, 1, centsToRatio (p.cents)), 48000, p.cents, p.ratio); } });
    list.push_back ({ "glide_residual_db", 2, [] (const Contender& c)
                      { return glideResidualDb (*c.make (48000, 1, 1.0), 48000); } });
    list.push_back ({ "noisy_tone_residual_db", 2, [] (const Contender& c)
                      { return noisyToneResidualDb (*c.make (48000, 1, centsToRatio (7.0)), 48000); } });
    list.push_back ({ "noise_spectrum_error_db", 2, [] (const Contender& c)
                      {
                          return 0.5 * (noiseSpectrumErrorDb (*c.make (48000, 1, 1.0), 48000, NoiseColour::white)
                                        + noiseSpectrumErrorDb (*c.make (48000, 1, 1.0), 48000, NoiseColour::pink));
                      } });
    list.push_back ({ "timemap_error_samples", 0, [] (const Contender& c)
                      {
                          const int latency = impulseDelay (*c.make (48000, 1, 1.0));
                          return timeMapErrorSamples (*c.make (48000, 1, 1.0), 48000, 10.0, latency);
                      } });
    list.push_back ({ "preecho_db", 2, [] (const Contender& c)
                      { return preEchoDb (*c.make (48000, 1, centsToRatio (7.0)), 48000, 7.0); } });
    list.push_back ({ "preecho_glide_db", 2, [] (const Contender& c)
                      { return preEchoGlideDb (*c.make (48000, 1, 1.0), 48000, 8.0, glidingRatios (48000)); } });
    list.push_back ({ "cpu_percent_stereo48k", 3, cpuPercent });
    list.push_back ({ "cpu_percent_noise_stereo48k", 3, [] (const Contender& c) { return cpuPercentOn (Material::noise, c); } });
    return list;
}

std::string format (double value, int decimals)
{
    char text[64];
    std::snprintf (text, sizeof (text), "%.*f", decimals, value);
    return text;
}
} // namespace

int main (int argc, char** argv)
{
    const bool tsv = argc > 1 && std::strcmp (argv[1], "--tsv") == 0;
    const auto all = contenders();
    const auto list = checks();

    if (! tsv)
    {
        std::printf ("%-24s", "check");
        for (const auto& c : all)
            std::printf ("%16s", c.name.c_str());
        std::printf ("\n");
    }
    for (const auto& check : list)
    {
        if (! tsv)
            std::printf ("%-24s", check.name.c_str());
        for (const auto& c : all)
        {
            const auto value = format (check.measure (c), check.decimals);
            if (tsv)
                std::printf ("%s\t%s\t%s\n", c.name.c_str(), check.name.c_str(), value.c_str());
            else
                std::printf ("%16s", value.c_str());
            std::fflush (stdout);
        }
        if (! tsv)
            std::printf ("\n");
    }
    return 0;
}

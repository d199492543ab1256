// Accuracy of the engine's onset detector on fixtures with known note starts, at 44.1, 48 and
// 96 kHz: held notes across the pitch range (extra onsets after the attack, attack error) and
// note sequences (precision, recall and mean absolute error within +-10 ms of the true starts).
// Beside each figure, the same detector with each band's rise taken against the previous frame
// alone, run on the same fixture in the same run. With --tsv: "fixture<TAB>check<TAB>value" lines,
// fixture "<name>_<rate>k", the previous-frame figure under "<check>_previous_frame".

#include "engine/EngineHarness.h"
#include "support/OnsetFixtures.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace
{
using namespace tarnqv::test;
using tarnqv::doubler::Engine;
using tarnqv::doubler::EngineTestAccess;

constexpr double sampleRates[] = { 44100.0, 48000.0, 96000.0 };

enum class Reference
{
    recentMaximum,
    previousFrame
};

std::vector<std::int64_t> detectedOnsets (const onsets::Fixture& fixture, double sampleRate, Reference reference)
{
    Engine engine (sampleRate, 1, 1, 1.0, tarnqv::doubler::kDefaultVariationSeed);
    EngineTestAccess access { engine };
    if (reference == Reference::previousFrame)
        access.measureRisesAgainstThePreviousFrame();

    juce::AudioBuffer<float> buffer (1, (int) fixture.samples.size());
    buffer.copyFrom (0, 0, fixture.samples.data(), buffer.getNumSamples());
    std::vector<std::int64_t> positions;
    for (const auto& detection : detectOnsets (access, buffer))
        positions.push_back (detection.position);
    return positions;
}

struct Printer
{
    bool tsv;

    void line (const std::string& fixture, const char* check, double ours, double previousFrame) const
    {
        if (tsv)
            std::printf ("%s\t%s\t%.4g\n%s\t%s_previous_frame\t%.4g\n", fixture.c_str(), check, ours,
                         fixture.c_str(), check, previousFrame);
        else
            std::printf ("  %-18s %-18s %10.3f %14.3f\n", fixture.c_str(), check, ours, previousFrame);
    }
};

double attackErrorMs (const std::vector<std::int64_t>& detected, std::int64_t start, double sampleRate)
{
    double best = std::nan ("");
    for (auto d : detected)
    {
        const double error = std::abs ((double) (d - start)) * 1000.0 / sampleRate;
        if (! (error >= best))
            best = error;
    }
    return best;
}
} // namespace

int main (int argc, char** argv)
{
    const Printer out { argc > 1 && std::strcmp (argv[1], "--tsv") == 0 };
    if (! out.tsv)
        std::printf ("  %-18s %-18s %10s %14s\n", "fixture", "check", "recent max", "previous frame");

    for (double sampleRate : sampleRates)
    {
        const std::string suffix = "_" + std::to_string ((int) (sampleRate / 1000.0)) + (sampleRate == 44100.0 ? ".1k" : "k");

        for (auto kind : { onsets::HeldKind::sawtooth, onsets::HeldKind::vowel, onsets::HeldKind::plucked })
            for (double hz : onsets::heldPitchesHz)
            {
                const auto fixture = onsets::heldNote (kind, hz, sampleRate);
                const auto ours = detectedOnsets (fixture, sampleRate, Reference::recentMaximum);
                const auto theirs = detectedOnsets (fixture, sampleRate, Reference::previousFrame);
                const auto oursScore = onsets::score (ours, fixture.starts, sampleRate);
                const auto theirScore = onsets::score (theirs, fixture.starts, sampleRate);
                const auto name = fixture.name + suffix;
                out.line (name, "extra_onsets", oursScore.extra(), theirScore.extra());
                out.line (name, "attack_error_ms", attackErrorMs (ours, fixture.starts[0], sampleRate),
                          attackErrorMs (theirs, fixture.starts[0], sampleRate));
            }

        for (const auto& fixture : onsets::sequences (sampleRate))
        {
            const auto ours = onsets::score (detectedOnsets (fixture, sampleRate, Reference::recentMaximum),
                                             fixture.starts, sampleRate);
            const auto theirs = onsets::score (detectedOnsets (fixture, sampleRate, Reference::previousFrame),
                                               fixture.starts, sampleRate);
            const auto name = fixture.name + suffix;
            out.line (name, "precision", ours.precision(), theirs.precision());
            out.line (name, "recall", ours.recall(), theirs.recall());
            out.line (name, "mean_abs_error_ms", ours.meanAbsErrorMs, theirs.meanAbsErrorMs);
        }
    }
    return 0;
}

// Accuracy of the engine's onset detector on fixtures with known note starts, at 44.1, 48 and
// 96 kHz: held notes across the pitch range (extra onsets after the attack, attack error) and
// note sequences (precision, recall and mean absolute error within +-10 ms of the true starts).
// Beside each figure, the same detector with each band's rise taken against the previous frame
// alone, run on the same fixture in the same run. With --tsv: "fixture<TAB>check<TAB>value" lines,
// fixture "<name>_<rate>k" (saw_82hz_44.1k), the previous-frame figure under
// "<check>_previous_frame" on the line after.

#include "engine/EngineHarness.h"
#include "support/OnsetFixtures.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace
{
using namespace tarnqv::test;

constexpr double sampleRates[] = { 44100.0, 48000.0, 96000.0 };

std::string rateSuffix (double sampleRate)
{
    return sampleRate == 44100.0 ? "_44.1k" : "_" + std::to_string ((int) (sampleRate / 1000.0)) + "k";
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
        const auto suffix = rateSuffix (sampleRate);

        for (auto kind : { onsets::HeldKind::sawtooth, onsets::HeldKind::vowel, onsets::HeldKind::plucked })
            for (double hz : onsets::heldPitchesHz)
            {
                const auto fixture = onsets::heldNote (kind, hz, sampleRate);
                const auto ours = onsetPositions (fixture.samples, sampleRate);
                const auto theirs = onsetPositions (fixture.samples, sampleRate, true);
                const auto oursScore = onsets::score (ours, fixture.starts, sampleRate);
                const auto theirScore = onsets::score (theirs, fixture.starts, sampleRate);
                const auto name = fixture.name + suffix;
                out.line (name, "extra_onsets", oursScore.extra(), theirScore.extra());
                out.line (name, "attack_error_ms", attackErrorMs (ours, fixture.starts[0], sampleRate),
                          attackErrorMs (theirs, fixture.starts[0], sampleRate));
            }

        for (const auto& fixture : onsets::sequences (sampleRate))
        {
            const auto ours = onsets::score (onsetPositions (fixture.samples, sampleRate),
                                             fixture.starts, sampleRate);
            const auto theirs = onsets::score (onsetPositions (fixture.samples, sampleRate, true),
                                               fixture.starts, sampleRate);
            const auto name = fixture.name + suffix;
            out.line (name, "precision", ours.precision(), theirs.precision());
            out.line (name, "recall", ours.recall(), theirs.recall());
            out.line (name, "mean_abs_error_ms", ours.meanAbsErrorMs, theirs.meanAbsErrorMs);
        }
    }
    return 0;
}

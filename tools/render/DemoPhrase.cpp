#include "render/DemoPhrase.h"

#include <cmath>
#include <random>
#include <vector>

namespace tarnqv::render
{
namespace
{
struct Note
{
    double startSeconds, frequencyHz, lengthSeconds;
    float velocity;
};

/** One plucked string: a noise burst circulating in a delay line of one period, through a
    two-point average (the string's loss of highs) and a first-order allpass that tunes the
    fractional part of the period. */
class KarplusStrongString
{
public:
    KarplusStrongString (double sampleRate, const Note& note, std::mt19937& rng)
    {
        // The average delays by half a sample and the allpass by its fractional part.
        const double period = sampleRate / note.frequencyHz - 0.5;
        const int length = juce::jmax (2, (int) std::floor (period));
        const double fraction = juce::jlimit (0.05, 0.95, period - length);
        allpassCoefficient = (float) ((1.0 - fraction) / (1.0 + fraction));

        // Ring decays by 60 dB over about 3 s while held, 40 ms once released.
        heldLoss = (float) std::pow (0.001, 1.0 / (note.frequencyHz * 3.0));
        releasedLoss = (float) std::pow (0.001, 1.0 / (note.frequencyHz * 0.04));
        releaseSample = (long) (note.lengthSeconds * sampleRate);

        // Excitation: noise, softened (a pick, not a hammer) and thinned at the pick position.
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
        line.resize ((size_t) length);
        float smooth = 0.0f;
        for (auto& x : line)
        {
            smooth += 0.55f * (noise (rng) - smooth);
            x = smooth;
        }
        const auto pickOffset = (size_t) juce::jmax (1, length / 7);
        std::vector<float> picked (line);
        for (size_t i = pickOffset; i < line.size(); ++i)
            picked[i] -= line[i - pickOffset];
        float mean = 0.0f;
        for (auto x : picked)
            mean += x;
        mean /= (float) picked.size();
        for (size_t i = 0; i < line.size(); ++i)
            line[i] = (picked[i] - mean) * note.velocity;
    }

    float next()
    {
        const float out = line[position];
        const float averaged = 0.5f * (out + previous) * (elapsed < releaseSample ? heldLoss : releasedLoss);
        previous = out;

        const float tuned = allpassCoefficient * (averaged - allpassOut) + allpassIn;
        allpassIn = averaged;
        allpassOut = tuned;

        line[position] = tuned;
        position = (position + 1) % line.size();
        ++elapsed;
        return out;
    }

private:
    std::vector<float> line;
    size_t position = 0;
    float previous = 0.0f, allpassIn = 0.0f, allpassOut = 0.0f;
    float allpassCoefficient = 0.0f, heldLoss = 1.0f, releasedLoss = 1.0f;
    long elapsed = 0, releaseSample = 0;
};

// A down strum: the strings a few milliseconds apart, low to high.
void strum (std::vector<Note>& notes, double start, std::initializer_list<double> frequencies, double length, float velocity)
{
    double t = start;
    for (double f : frequencies)
    {
        notes.push_back ({ t, f, length - (t - start), velocity });
        t += 0.014;
        velocity *= 0.94f;
    }
}

std::vector<Note> phrase()
{
    // E major, a run down, A major, a run up, D major, a run down, E major to ring out.
    const double e2 = 82.41, a2 = 110.0, b2 = 123.47, d3 = 146.83, e3 = 164.81, gs3 = 207.65, a3 = 220.0,
                 b3 = 246.94, cs4 = 277.18, d4 = 293.66, e4 = 329.63, fs4 = 369.99, a4 = 440.0;
    std::vector<Note> notes;
    strum (notes, 0.10, { e2, b2, e3, gs3, b3, e4 }, 1.10, 0.9f);
    for (auto [t, f] : { std::pair { 1.30, b3 }, std::pair { 1.62, gs3 }, std::pair { 1.93, e3 } })
        notes.push_back ({ t, f, 0.28, 0.8f });
    strum (notes, 2.30, { a2, e3, a3, cs4, e4 }, 1.00, 0.85f);
    for (auto [t, f] : { std::pair { 3.40, cs4 }, std::pair { 3.66, e4 }, std::pair { 3.92, a4 }, std::pair { 4.18, e4 } })
        notes.push_back ({ t, f, 0.24, 0.75f });
    strum (notes, 4.50, { d3, a3, d4, fs4 }, 0.90, 0.85f);
    for (auto [t, f] : { std::pair { 5.50, fs4 }, std::pair { 5.82, e4 }, std::pair { 6.12, d4 } })
        notes.push_back ({ t, f, 0.28, 0.8f });
    strum (notes, 6.50, { e2, b2, e3, gs3, b3, e4 }, 1.50, 0.95f);
    return notes;
}
} // namespace

juce::AudioBuffer<float> synthesiseDemoPhrase (double sampleRate, double seconds)
{
    const int length = (int) std::lround (seconds * sampleRate);
    juce::AudioBuffer<float> out (1, length);
    out.clear();
    float* samples = out.getWritePointer (0);

    std::mt19937 rng (260902u);
    for (const auto& note : phrase())
    {
        KarplusStrongString string (sampleRate, note, rng);
        for (int i = (int) std::lround (note.startSeconds * sampleRate); i < length; ++i)
            samples[i] += string.next();
    }

    // The pickup sees no DC; then the phrase peaks at -6 dBFS.
    float x1 = 0.0f, y1 = 0.0f;
    const float r = 1.0f - (float) (2.0 * juce::MathConstants<double>::pi * 30.0 / sampleRate);
    for (int i = 0; i < length; ++i)
    {
        const float y = samples[i] - x1 + r * y1;
        x1 = samples[i];
        samples[i] = y1 = y;
    }
    if (const float peak = out.getMagnitude (0, length); peak > 0.0f)
        out.applyGain (0.5f / peak);
    return out;
}

} // namespace tarnqv::render

#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace tarnqv::test
{

/**
    Plucked-string material: Karplus-Strong notes on the six open strings of a guitar, one every
    noteSpacingMs (the first at firstNoteMs), each ringing on under the next for up to 1.5 s.
    Deterministic for a given seed. Thread: any.
*/
inline std::vector<float> makePluckedNotes (double sampleRate, int numSamples, double noteSpacingMs,
                                            std::uint32_t seed, double firstNoteMs = 50.0)
{
    static constexpr double stringsHz[] = { 82.41, 110.0, 146.83, 196.0, 246.94, 329.63 };
    std::vector<float> out ((std::size_t) std::max (numSamples, 0), 0.0f);
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
    std::vector<float> line;

    const auto spacing = (int) (noteSpacingMs * sampleRate / 1000.0);
    const auto ring = (int) (1.5 * sampleRate);
    int note = 0;
    for (auto start = (int) (firstNoteMs * sampleRate / 1000.0); start < numSamples; start += spacing, ++note)
    {
        const double hz = stringsHz[(std::size_t) (note * 7 + (int) (seed % 5)) % 6];
        line.resize ((std::size_t) std::max (2, (int) (sampleRate / hz)));
        for (auto& v : line)
            v = noise (rng);

        const int end = std::min (numSamples, start + ring);
        std::size_t k = 0;
        for (int i = start; i < end; ++i)
        {
            const std::size_t next = k + 1 == line.size() ? 0 : k + 1;
            out[(std::size_t) i] += line[k];
            line[k] = 0.498f * (line[k] + line[next]);
            k = next;
        }
    }
    return out;
}

} // namespace tarnqv::test

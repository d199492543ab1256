/*
 * Walks the history in whole blocks and compares each block's first-difference energy with the
 * mean of the 16 before it. A sufficient rise stores a cut and an attack position in a ring of
 * marks, which forEachIn() reads back by the running count of onsets. Frames short of a full block
 * wait for a later scan.
 */
#include "stretch/OnsetDetector.h"

#include <algorithm>

namespace tarnqv::stretch
{

OnsetDetector::OnsetDetector (int blockLength)
    : block (blockLength),
      floor (1.0e-7f * (float) blockLength) // about -70 dB of first-difference energy per sample
{
}

void OnsetDetector::reset() noexcept
{
    scanned = 0;
    // Lets block 0 mark an onset: 0 - (-16) already meets the refractory distance.
    lastOnsetBlock = -refractoryBlocks;
    recent.fill (0.0f);
    recentIndex = 0;
    found = 0;
}

void OnsetDetector::scan (const InputHistory& history, int numChannels) noexcept
{
    for (; scanned + block <= history.end(); scanned += block)
    {
        float e = 0.0f;
        for (int ch = 0; ch < numChannels; ++ch)
        {
            // Starts one frame early, so x[0] is the last sample before the block and a jump at
            // the boundary counts.
            const float* x = history.span (ch, scanned - 1);
            for (int i = 1; i <= block; ++i)
            {
                const float d = x[i] - x[i - 1];
                e += d * d;
            }
        }

        const std::int64_t index = scanned / block;
        float baseline = 0.0f;
        for (const float r : recent)
            baseline += r;
        baseline /= (float) baselineBlocks;
        // The floor keeps faint noise after silence, where the baseline is 0, from marking an
        // onset.
        if (e > riseFactor * baseline + floor && index - lastOnsetBlock >= refractoryBlocks)
        {
            marks[(size_t) (found % (std::int64_t) marks.size())] = { (double) (scanned - block),
                                                                        attackIn (history, numChannels) };
            ++found;
            lastOnsetBlock = index;
        }

        // Stored after the test, so a block never raises its own baseline.
        recent[(size_t) recentIndex] = e;
        recentIndex = (recentIndex + 1) % baselineBlocks;
    }
}

/** The centre of the first-difference energy of the block being scanned: each difference sits
    half-way between the two samples it joins, so a lone click is found exactly at its sample. */
double OnsetDetector::attackIn (const InputHistory& history, int numChannels) const noexcept
{
    double sum = 0.0, moment = 0.0;
    for (int ch = 0; ch < numChannels; ++ch)
    {
        const float* x = history.span (ch, scanned - 1);
        for (int i = 1; i <= block; ++i)
        {
            const double d = (double) x[i] - (double) x[i - 1];
            sum += d * d;
            moment += d * d * (i - 0.5);
        }
    }
    // A block without any differences has no centre of energy, so its middle stands in and 0 / 0
    // is avoided.
    const double centre = sum > 0.0 ? moment / sum : 0.5 * block;
    return (double) (scanned - 1) + centre;
}

} // namespace tarnqv::stretch

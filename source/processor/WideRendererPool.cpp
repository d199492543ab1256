/*
 * Keeps one published pair of mono renderers that blocks read through atomics without taking a
 * lock, while building, retiring and freeing go on elsewhere. A new pair is built first and
 * swapped in under the lock; the pair it replaces is parked with the count of blocks started by
 * then. It is destroyed once as many blocks have finished, or at a reset, which also makes builds
 * already under way discard their result.
 */
#include "processor/WideRendererPool.h"

#include "processor/EngineValues.h"
#include "processor/RendererControls.h"

#include <algorithm>
#include <iterator>

namespace tarnqv::doubler
{

WideRendererPool::~WideRendererPool()
{
    reset();
}

WideRendererPool::Pair WideRendererPool::pairFor (int engineMode) const noexcept
{
    // The mode is published after the pointers, so a matching mode comes with pointers at least
    // as new as the pair it was stored for.
    if (engineMode < 0 || wideRendererMode.load() != engineMode)
        return {};

    // reset() clears the pointers before the mode, so a matching mode can still meet null pointers
    // here; the caller then gets an empty pair.
    Pair pair { wideLeftForAudio.load(), wideRightForAudio.load() };
    return pair ? pair : Pair {};
}

std::unique_ptr<AsyncRenderer> WideRendererPool::makeRenderer (const BuildSettings& settings,
                                                               std::uint32_t seed)
{
    return makeWidePairRenderer (settings.sampleRate, settings.engineMode, settings.intensity, settings.timing,
                                 settings.blockSize, seed, juce::Thread::Priority::high);
}

bool WideRendererPool::buildAndPublish (std::uint64_t generationAtStart, const BuildSettings& settings)
{
    // Both renderers are built before the lock is taken, so a long build does not hold up reset()
    // or the retired count.
    auto left = makeRenderer (settings, EngineValueRule::leftWideSeed);
    auto right = makeRenderer (settings, EngineValueRule::rightWideSeed (settings.variation));

    {
        const juce::ScopedLock lock (wideRendererLock);

        // A reset during the build raises the generation: a build begun at 3 finds 4 and drops its
        // pair. The second test drops it when another builder has already published a current one.
        if (generation.load() == generationAtStart && ! isCurrentFor (settings.engineMode))
        {
            RetiredPair retired { std::move (wideLeftRenderer), std::move (wideRightRenderer), 0 };
            wideLeftRenderer = std::move (left);
            wideRightRenderer = std::move (right);

            wideLeftForAudio.store (wideLeftRenderer.get());
            wideRightForAudio.store (wideRightRenderer.get());
            wideRendererMode.store (settings.engineMode);

            // Read after the new pointers are visible: a block that starts later sees only them.
            retired.blocksStartedAtRetirement = blocksStarted.load();
            if (retired.left != nullptr || retired.right != nullptr)
                retiredWideRenderers.push_back (std::move (retired));
            return true;
        }
    }

    // Stale or superseded: this builder's own pair goes, outside the lock.
    return false;
}

void WideRendererPool::freeUnreachableRetired()
{
    std::vector<RetiredPair> unreachable;
    {
        const juce::ScopedLock lock (wideRendererLock);
        const auto finished = blocksFinished.load();
        // With 12 blocks started at retirement, block 12 may still hold the old pointers, so the
        // pair stays until 12 have finished.
        const auto firstHeld = std::stable_partition (retiredWideRenderers.begin(), retiredWideRenderers.end(),
                                                      [finished] (const RetiredPair& p)
                                                      { return p.blocksStartedAtRetirement <= finished; });
        std::move (retiredWideRenderers.begin(), firstHeld, std::back_inserter (unreachable));
        retiredWideRenderers.erase (retiredWideRenderers.begin(), firstHeld);
    }
    // Destroyed here, without the lock: each stops its render thread.
}

void WideRendererPool::reset()
{
    const juce::ScopedLock lock (wideRendererLock);

    // Nothing below waits for running blocks, so no block may be using a pair when this is called.
    generation.fetch_add (1);
    wideLeftForAudio.store (nullptr);
    wideRightForAudio.store (nullptr);
    wideRendererMode.store (-1);

    wideLeftRenderer.reset();
    wideRightRenderer.reset();

    while (! retiredWideRenderers.empty())
    {
        auto& last = retiredWideRenderers.back();
        last.left.reset();
        last.right.reset();
        retiredWideRenderers.pop_back();
    }
}

int WideRendererPool::getNumRetiredRenderers() const
{
    const juce::ScopedLock lock (wideRendererLock);
    // Counts renderers, not pairs: two full retired pairs give 4.
    int count = 0;
    for (const auto& pair : retiredWideRenderers)
        count += (pair.left != nullptr ? 1 : 0) + (pair.right != nullptr ? 1 : 0);
    return count;
}

} // namespace tarnqv::doubler

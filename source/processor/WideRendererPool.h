#pragma once

#include "engine/AsyncRenderer.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace tarnqv::doubler
{

/**
    The processor's wide pair: two mono renderers (the left without variation, the right with the
    chosen variation's seed) built off the audio thread, handed to the audio thread through atomic
    pointers, retired when replaced and freed once no block can still hold them.

    Thread: buildAndPublish on the message thread (timer), the preparing thread, or the audio
    thread while rendering blocks; pairFor, beginBlock and endBlock on the audio thread;
    freeUnreachableRetired on the message thread; reset on the preparing thread or in the owner's
    destructor, never while a block runs.
*/
class WideRendererPool
{
public:
    /** The pair as one block sees it; both present or both absent. */
    struct Pair
    {
        AsyncRenderer* left = nullptr;
        AsyncRenderer* right = nullptr;

        explicit operator bool() const noexcept { return left != nullptr && right != nullptr; }
    };

    /** What a new pair is built from: the prepared rate and block size and the parameters as the
        builder read them (intensity and timing as unclamped fractions, the rounded variation). */
    struct BuildSettings
    {
        double sampleRate = 44100.0;
        int blockSize = 512;
        int engineMode = 0;
        double intensity = 1.0;
        double timing = 0.0;
        int variation = 0;
    };

    WideRendererPool() = default;
    ~WideRendererPool();

    /** Counts one block of the audio thread in and out, so that retired pairs are freed only once
        every block that may have loaded them has finished. */
    class BlockScope
    {
    public:
        explicit BlockScope (WideRendererPool& p) noexcept : pool (p) { pool.blocksStarted.fetch_add (1); }
        ~BlockScope() { pool.blocksFinished.fetch_add (1); }
        BlockScope (const BlockScope&) = delete;
        BlockScope& operator= (const BlockScope&) = delete;

    private:
        WideRendererPool& pool;
    };

    /** The current pair when it was built for this engine mode, else an absent pair. Lock-free. */
    Pair pairFor (int engineMode) const noexcept;

    /** Whether a pair for this engine mode is published. */
    bool isCurrentFor (int engineMode) const noexcept { return (bool) pairFor (engineMode); }

    /** Bumped by every reset. A builder reads it before it reads the rates it builds from. */
    std::uint64_t getGeneration() const noexcept { return generation.load(); }

    /** Builds a pair without the lock and publishes it under the lock, retiring the pair it
        replaces. The new pair is destroyed instead when the pool was reset since the builder read
        `generationAtStart` (it was built from stale rates) or when a pair for the same engine mode
        was published meanwhile. Returns whether it was published. */
    bool buildAndPublish (std::uint64_t generationAtStart, const BuildSettings& settings);

    /** Frees the retired pairs that no block can still hold: those retired before the start of a
        block that has since finished, or while no block was running. */
    void freeUnreachableRetired();

    /** Destroys the pair and every retired renderer, after clearing what the audio thread sees. */
    void reset();

    /** The engine mode of the published pair; -1 while there is none. */
    int getPublishedEngineMode() const noexcept { return wideRendererMode.load(); }

    int getNumRetiredRenderers() const;

private:
    struct RetiredPair
    {
        std::unique_ptr<AsyncRenderer> left, right;
        std::uint64_t blocksStartedAtRetirement = 0;
    };

    static std::unique_ptr<AsyncRenderer> makeRenderer (const BuildSettings& settings, std::uint32_t seed);

    std::unique_ptr<AsyncRenderer> wideLeftRenderer, wideRightRenderer;
    std::vector<RetiredPair> retiredWideRenderers;
    std::atomic<AsyncRenderer*> wideLeftForAudio { nullptr };
    std::atomic<AsyncRenderer*> wideRightForAudio { nullptr };
    std::atomic<int> wideRendererMode { -1 };
    std::atomic<std::uint64_t> generation { 0 };
    std::atomic<std::uint64_t> blocksStarted { 0 };
    std::atomic<std::uint64_t> blocksFinished { 0 };
    juce::CriticalSection wideRendererLock;
};

} // namespace tarnqv::doubler

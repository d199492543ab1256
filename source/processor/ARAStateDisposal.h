#pragma once

#include "processor/ARARegionState.h"

#include <juce_core/juce_core.h>

#include <array>
#include <memory>

/**
    Frees region states off the audio thread, on a thread of its own ("BrimoLusk ARA disposal").
    Freeing a state stops its renderers' threads and deletes its buffering reader, which waits for
    a host read of that reader in progress; neither may happen on the audio thread, and neither
    may hold up the read-ahead thread, whose reads rebuilds and pre-rolls wait for.

    Thread: retire on the audio (or offline rendering) thread, or on the document thread while no
    block runs (one producer at a time; no lock, no allocation); run on the disposal thread;
    constructed and destroyed on the owner's thread.
*/
class ARAStateDisposal : private juce::Thread
{
public:
    ARAStateDisposal();
    ~ARAStateDisposal() override;

    /** Takes the state over to be freed; false (the state stays with the caller) when the queue
        is full. A null state is taken at once. */
    bool retire (std::unique_ptr<BrimoLuskARARegionState>& state) noexcept;

    /** States waiting to be freed (for inspection). */
    int getNumQueued() const noexcept { return fifo.getNumReady(); }

    static constexpr const char* threadName = "BrimoLusk ARA disposal";
    static constexpr int capacity = 256;

private:
    void run() override;
    void freeQueued();

    juce::AbstractFifo fifo { capacity };
    std::array<BrimoLuskARARegionState*, capacity> queue {};
};

#include "processor/ARAStateDisposal.h"

#include "processor/ARAFifoSlot.h"

ARAStateDisposal::ARAStateDisposal() : juce::Thread (threadName)
{
    startThread (juce::Thread::Priority::low);
}

ARAStateDisposal::~ARAStateDisposal()
{
    signalThreadShouldExit();
    notify();
    stopThread (-1); // freeing is bounded by the renderers' own stop limits
    freeQueued();
}

bool ARAStateDisposal::retire (std::unique_ptr<BrimoLuskARARegionState>& state) noexcept
{
    if (state == nullptr)
        return true;

    const auto scope = fifo.write (1);
    if (scope.blockSize1 + scope.blockSize2 == 0)
        return false;

    queue[slotOf (scope)] = state.release();
    return true;
}

void ARAStateDisposal::run()
{
    // Polled rather than woken: the audio thread signals nothing, and a state freed 20 ms later
    // costs nothing but its memory for that long.
    while (! threadShouldExit())
    {
        freeQueued();
        wait (20);
    }
}

void ARAStateDisposal::freeQueued()
{
    // A state counts as queued until it is freed: the read is committed when the scope ends.
    while (fifo.getNumReady() > 0)
    {
        const auto scope = fifo.read (1);
        delete queue[slotOf (scope)];
    }
}

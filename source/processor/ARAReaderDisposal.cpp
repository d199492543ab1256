/*
 * Parks retired readers as raw pointers in a lock-free queue that a time slice empties about every
 * 20 ms, with the destructor deleting whatever is left.
 */
#include "processor/ARAReaderDisposal.h"

ARAReaderDisposal::ARAReaderDisposal (juce::TimeSliceThread& readAheadThread)
    : thread (readAheadThread)
{
    thread.addTimeSliceClient (this);
}

ARAReaderDisposal::~ARAReaderDisposal()
{
    // Removed first, so no time slice can be emptying the queue alongside deleteQueued below.
    thread.removeTimeSliceClient (this);
    deleteQueued();
}

void ARAReaderDisposal::retire (std::unique_ptr<juce::AudioFormatReader> reader)
{
    if (reader == nullptr)
        return;

    const auto scope = fifo.write (1);
    if (scope.blockSize1 + scope.blockSize2 == 0)
        return; // the queue is full: the reader is deleted here after all

    // The queue owns the reader from here; one slot stays free, so 64 slots hold 63.
    queue[(size_t) (scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)] = reader.release();
    thread.moveToFrontOfQueue (this);
}

int ARAReaderDisposal::useTimeSlice()
{
    deleteQueued();
    return 20;
}

void ARAReaderDisposal::deleteQueued()
{
    while (fifo.getNumReady() > 0)
    {
        const auto scope = fifo.read (1);
        delete queue[(size_t) (scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)];
    }
}

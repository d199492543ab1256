#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <memory>

/**
    Deletes the readers that region rebuilds replace, on the read-ahead thread. Deleting a
    buffering reader waits until the read-ahead thread has finished any read of that reader in
    progress, which lasts as long as a slow host read; handed over here, that wait stays off the
    audio thread.

    Thread: retire on the audio thread (no lock of its own, no allocation); useTimeSlice on the
    read-ahead thread; constructed and destroyed on the owner's thread, destroyed only once the
    read-ahead thread has stopped.
*/
class ARAReaderDisposal : public juce::TimeSliceClient
{
public:
    explicit ARAReaderDisposal (juce::TimeSliceThread& readAheadThread);
    ~ARAReaderDisposal() override;

    ARAReaderDisposal (const ARAReaderDisposal&) = delete;
    ARAReaderDisposal& operator= (const ARAReaderDisposal&) = delete;

    /** Hands a reader over to be deleted on the read-ahead thread; deletes it at once when the
        queue is full. */
    void retire (std::unique_ptr<juce::AudioFormatReader> reader);

    int useTimeSlice() override;

private:
    void deleteQueued();

    static constexpr int capacity = 64;

    juce::TimeSliceThread& thread;
    juce::AbstractFifo fifo { capacity };
    std::array<juce::AudioFormatReader*, capacity> queue {};
};

#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace tarnqv::doubler
{

/** The largest input magnitude the processor passes on (full scale is 1): far above any real
    level, yet small enough that the wide mix and the ARA interpolation stay finite. */
constexpr float maxInputMagnitude = 1.0e6f;

/** Clamps the first numSamples of the first numChannels channels of a buffer to
    ±maxInputMagnitude, in place; samples within it are left bit for bit. Any thread; the audio
    thread's blocks and source reads, without allocation. */
inline void limitInput (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept
{
    if (buffer.hasBeenCleared())
        return;
    for (int c = 0; c < juce::jmin (numChannels, buffer.getNumChannels()); ++c)
        juce::FloatVectorOperations::clip (buffer.getWritePointer (c), buffer.getReadPointer (c), -maxInputMagnitude,
                                           maxInputMagnitude, juce::jmin (numSamples, buffer.getNumSamples()));
}

} // namespace tarnqv::doubler

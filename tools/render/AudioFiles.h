#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace tarnqv::render
{

/** A whole audio file in memory. */
struct AudioFile
{
    juce::AudioBuffer<float> samples;
    double sampleRate = 0.0;
};

/** Reads any format JUCE reads here (WAV, AIFF, FLAC, Ogg). On failure `error` says why (the file
    is missing, unreadable, of an unknown format, empty, or has more than two channels).
    Thread: any. */
AudioFile readAudioFile (const juce::File& file, juce::String& error);

/** Writes 32-bit float WAV through a temporary file that is renamed at the end, so a failed
    write never leaves a partial file behind. Returns an empty string or the reason it failed.
    Thread: any. */
juce::String writeFloatWav (const juce::File& file, const juce::AudioBuffer<float>& samples, double sampleRate);

/** Writes a block of bytes the same way. */
juce::String writeFileAtomically (const juce::File& file, const juce::MemoryBlock& data);

} // namespace tarnqv::render

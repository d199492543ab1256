#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace tarnqv::render
{

/** A short plucked electric-guitar phrase recorded "direct": strummed chords and single notes
    made with Karplus-Strong strings. Mono; always the same for the same rate and length.
    Thread: any. */
juce::AudioBuffer<float> synthesiseDemoPhrase (double sampleRate = 48000.0, double seconds = 8.0);

} // namespace tarnqv::render

#pragma once

// What the processor benchmarks share: the thread's and the process's CPU clocks, a host's
// parameter write, and the demo phrase as bench material.

#include "BenchClock.h"
#include "processor/PluginProcessor.h"
#include "render/DemoPhrase.h"

#include <sys/resource.h>

namespace tarnqv::bench
{

/** CPU time of the whole process (all threads, user and system), in seconds. */
inline double processCpuSeconds()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    const auto seconds = [] (const timeval& t) { return (double) t.tv_sec + (double) t.tv_usec / 1.0e6; };
    return seconds (usage.ru_utime) + seconds (usage.ru_stime);
}

/** Sets a parameter in its own terms (a choice's index, 0 or 1, a percentage), as a host would. */
inline void setParameter (juce::AudioProcessor& p, const juce::String& id, float value)
{
    for (auto* param : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param); ranged != nullptr && ranged->getParameterID() == id)
            ranged->setValueNotifyingHost (ranged->convertTo0to1 (value));
}

/** The 8 s demo phrase, repeated to the given length, mono. */
inline juce::AudioBuffer<float> demoMaterial (double sampleRate, double seconds)
{
    const auto phrase = tarnqv::render::synthesiseDemoPhrase (sampleRate, 8.0);
    juce::AudioBuffer<float> out (1, (int) (seconds * sampleRate));
    for (int start = 0; start < out.getNumSamples(); start += phrase.getNumSamples())
        out.copyFrom (0, start, phrase, 0, 0, juce::jmin (phrase.getNumSamples(), out.getNumSamples() - start));
    return out;
}

} // namespace tarnqv::bench

#pragma once

#include "render/CommandLine.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace tarnqv::render
{

/** Sets one parameter from a value in its own terms: a number in its range, a choice by label
    (case-insensitive, spaces or underscores) or by index, a switch as on/off/true/false/1/0.
    Returns an empty string, or a message naming the parameter and what it accepts.
    Thread: any thread the processor's parameters may be set from. */
juce::String applySetting (juce::AudioProcessor& processor, const ParameterSetting& setting);

/** "id=value" for every parameter, in the host's order, as the parameters print themselves. */
juce::StringArray describeParameters (juce::AudioProcessor& processor);

} // namespace tarnqv::render

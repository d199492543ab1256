#pragma once

#include <juce_core/juce_core.h>

namespace tarnqv::ui
{

/*  The texts the editor paints from the processor's state and the parameters. UI modes use the
    engine-mode numbering: 0 "ELECTRIC DI", 1 "UNI A", 2 "UNI B". */

/*  A parameter value in its own units rounded to the nearest integer, halves away from 0. */
int roundedValue (double value) noexcept;

/*  The latency pill while not bound to ARA: the latency in milliseconds in the general notation
    with 6 significant digits, then " ms" ("46.4399 ms"); "0 ms" for a sample rate of 0 or less. */
juce::String latencyText (int latencySamples, double sampleRate);

/*  "INPUT  MONO" below 2 channels, "INPUT  STEREO" for 2, else "INPUT  <n> CH". */
juce::String inputPillText (int inputChannels);

/*  How the algorithm card says the input is used: "A + B STEREO" from 2 channels, else "B ONLY". */
juce::String inputUseText (int inputChannels);

/*  The timing read-out: "OFF" at 0, "TIGHT  <n>" below, "LOOSE  <n>" above. */
juce::String timingText (int timing);

/*  A percentage read-out: "<n>%". */
juce::String percentText (int percent);

juce::String modeName (int uiMode);

/*  Two lines joined by a line break. */
juce::String modeDescription (int uiMode);

/*  The caption of the variation menu's button: "DEFAULT" or "VAR 1" to "VAR 6". */
juce::String variationLabel (int variationIndex);

/*  The width card: titled "SIDE PAN" while the wide pair is on, else "WIDTH", with its hint. */
juce::String widthTitle (bool wideOn);
juce::String widthHint (bool wideOn);

} // namespace tarnqv::ui

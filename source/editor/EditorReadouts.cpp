/*
 * Turns processor state and rounded parameter values into the texts that the editor paints, using
 * plain functions that keep no state.
 */
#include "editor/EditorReadouts.h"

#include <cmath>

namespace tarnqv::ui
{

int roundedValue (double value) noexcept
{
    // A plain cast would cut towards 0 and show -0.6 as 0; this gives -1.
    return static_cast<int> (std::lround (value));
}

juce::String latencyText (int latencySamples, double sampleRate)
{
    // 480 samples at 48000 Hz give 10 ms. The test avoids a division by 0 while there is no valid
    // rate.
    const double ms = sampleRate > 0.0 ? static_cast<double> (latencySamples) * 1000.0 / sampleRate : 0.0;
    // With 0 decimal places the framework writes the general notation with 6 significant digits.
    return juce::String (ms, 0, false) + " ms";
}

juce::String inputPillText (int inputChannels)
{
    if (inputChannels < 2)
        return "INPUT  MONO";
    if (inputChannels == 2)
        return "INPUT  STEREO";
    return "INPUT  " + juce::String (inputChannels) + " CH";
}

juce::String inputUseText (int inputChannels)
{
    return inputChannels >= 2 ? "A + B STEREO" : "B ONLY";
}

juce::String timingText (int timing)
{
    // The word carries the sign, so the number is shown without it: -12 reads "TIGHT  12".
    if (timing < 0)
        return "TIGHT  " + juce::String (-timing);
    if (timing > 0)
        return "LOOSE  " + juce::String (timing);
    return "OFF";
}

juce::String percentText (int percent)
{
    return juce::String (percent) + "%";
}

juce::String modeName (int uiMode)
{
    switch (uiMode)
    {
        case 1: return "UNI A";
        case 2: return "UNI B";
        // Takes 0 and any unknown mode; modeDescription() falls back to the same mode, so name and
        // description still match.
        default: return "ELECTRIC DI";
    }
}

juce::String modeDescription (int uiMode)
{
    switch (uiMode)
    {
        case 1: return "Universal performer model.\nDense continuous motion.";
        case 2: return "Universal performer model.\nCleaner continuous resynthesis.";
        default: return "Electric-guitar performer model.\nEvent timing + micro-pitch.";
    }
}

juce::String variationLabel (int variationIndex)
{
    // Out-of-range indices are clamped: -1 gives "DEFAULT" and 9 gives "VAR 6".
    return variationIndex <= 0 ? juce::String ("DEFAULT") : "VAR " + juce::String (juce::jmin (variationIndex, 6));
}

juce::String widthTitle (bool wideOn)
{
    return wideOn ? "SIDE PAN" : "WIDTH";
}

juce::String widthHint (bool wideOn)
{
    return wideOn ? "0 CENTER   100 L/R" : "0 MONO   100 A/B";
}

} // namespace tarnqv::ui

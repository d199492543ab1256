/*
 * Builds the ten host parameters for the constructor's value tree state; readEngineValues later
 * converts their raw values, so the ranges, choice order and defaults here have to agree with that
 * conversion and its fallbacks.
 */
#include "processor/PluginProcessor.h"

juce::AudioProcessorValueTreeState::ParameterLayout TarnDoublerAudioProcessor::createParameterLayout()
{
    namespace ids = tarnqv::doubler::ParameterIds;
    using juce::AudioParameterBool;
    using juce::AudioParameterChoice;
    using juce::AudioParameterFloat;

    // Hosts identify parameters by id (the Audio Unit's parameter numbers are hashes of them),
    // so ids, order and version hint stay fixed.
    const auto id = [] (const char* name) { return juce::ParameterID { name, 1 }; };
    // The step of 1 snaps values to whole percent. They stay percentages until
    // EngineValueRule::fraction divides them: 50 becomes 0.5.
    const auto percent = [] (float start, float end) { return juce::NormalisableRange<float> (start, end, 1.0f); };
    const auto percentAttributes = juce::AudioParameterFloatAttributes().withLabel ("%");

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    // The raw value is the choice's index, and engineMode compares it with 0, so swapping the
    // strings would swap what a stored index selects.
    layout.add (std::make_unique<AudioParameterChoice> (id (ids::mode), "Mode",
                                                        juce::StringArray { "ELECTRIC DI", "UNIVERSAL" }, 0));
    // Seven entries match clampVariation's range of 0 to 6; an eighth would play with the seed of
    // "VAR 6".
    layout.add (std::make_unique<AudioParameterChoice> (id (ids::variation), "Variation",
                                                        juce::StringArray { "DEFAULT", "VAR 1", "VAR 2", "VAR 3",
                                                                            "VAR 4", "VAR 5", "VAR 6" },
                                                        0));
    layout.add (std::make_unique<AudioParameterFloat> (id (ids::intensity), "Intensity", percent (0.0f, 100.0f),
                                                       100.0f, percentAttributes));
    // The only signed range: -100 becomes -1.0 and 100 becomes 1.0, exactly the limits of
    // handOverTiming.
    layout.add (std::make_unique<AudioParameterFloat> (id (ids::timing), "Timing", percent (-100.0f, 100.0f),
                                                       0.0f, percentAttributes));
    layout.add (std::make_unique<AudioParameterFloat> (id (ids::width), "Width", percent (0.0f, 100.0f),
                                                       100.0f, percentAttributes));
    layout.add (std::make_unique<AudioParameterBool> (id (ids::wide), "Wide", false));
    layout.add (std::make_unique<AudioParameterFloat> (id (ids::wideLevel), "Wide Level", percent (0.0f, 100.0f),
                                                       50.0f, percentAttributes));
    layout.add (std::make_unique<AudioParameterBool> (id (ids::wetOnly), "Wet Only", false));
    layout.add (std::make_unique<AudioParameterBool> (id (ids::bypass), "Bypass", false));
    // Read only when the mode index is not 0; with "ELECTRIC DI" engineMode returns before looking
    // at it.
    layout.add (std::make_unique<AudioParameterChoice> (id (ids::vocalRenderer), "Universal Renderer",
                                                        juce::StringArray { "UNI A", "UNI B" }, 0));
    return layout;
}

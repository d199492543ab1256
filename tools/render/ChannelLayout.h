/*
 * Ties each channel layout to its command-line name, channel counts and JUCE buses. layoutNamed
 * searches through nameOf, so a name is spelled in one place, and busesLayoutOf builds one input
 * and one output bus from the two count functions.
 */
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

namespace tarnqv::render
{

/** The three bus layouts the plug-in accepts, by their command-line names. */
enum class ChannelLayout { mono, monoToStereo, stereo };

inline const char* nameOf (ChannelLayout layout)
{
    switch (layout)
    {
        case ChannelLayout::mono: return "mono";
        case ChannelLayout::monoToStereo: return "mono-stereo";
        case ChannelLayout::stereo: return "stereo";
    }
    return "";
}

inline std::optional<ChannelLayout> layoutNamed (const juce::String& name)
{
    // A new layout must join this list too, or its name would not be found. The match is exact,
    // including case.
    for (auto layout : { ChannelLayout::mono, ChannelLayout::monoToStereo, ChannelLayout::stereo })
        if (name == nameOf (layout))
            return layout;
    return std::nullopt;
}

// monoToStereo is the one layout whose counts differ: 1 in, 2 out.
inline int inputChannelsOf (ChannelLayout layout) { return layout == ChannelLayout::stereo ? 2 : 1; }
inline int outputChannelsOf (ChannelLayout layout) { return layout == ChannelLayout::mono ? 1 : 2; }

inline juce::AudioProcessor::BusesLayout busesLayoutOf (ChannelLayout layout)
{
    const auto set = [] (int channels)
    { return channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo(); };
    juce::AudioProcessor::BusesLayout buses;
    buses.inputBuses.add (set (inputChannelsOf (layout)));
    buses.outputBuses.add (set (outputChannelsOf (layout)));
    return buses;
}

} // namespace tarnqv::render

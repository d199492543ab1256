#pragma once

#include "render/ChannelLayout.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace tarnqv::render
{

/** Exit codes of brimolusk-render. */
namespace ExitCode
{
    constexpr int ok = 0;
    constexpr int renderFailed = 1;  // the render or writing the output failed
    constexpr int usage = 2;         // bad options, parameter values or layout
    constexpr int badInput = 3;      // unreadable, empty or unsupported input
}

/** One `--set ID=VALUE`, as typed. */
struct ParameterSetting
{
    juce::String id, value;
};

/** What the command line asks for. Thread: the tool's main thread. */
struct ToolOptions
{
    bool help = false;
    std::optional<juce::File> demoDirectory;
    juce::File input, output;
    std::vector<ParameterSetting> settings;
    std::optional<ChannelLayout> layout;
    int blockSize = 512;
    bool realtime = false;
    bool keepLatency = false;
    bool ara = false;               // render through the ARA path
    double araOffsetSeconds = 0.0;  // where the ARA region starts on the playback time line
    std::optional<juce::File> stateToRestore, stateToSave;
};

/** A refused command line: the message to print (exit code 2). */
struct UsageError
{
    juce::String message;
};

/** Parses the arguments after the program name. */
std::variant<ToolOptions, UsageError> parseCommandLine (const juce::StringArray& arguments);

/** The help text (also printed with a usage error). */
juce::String usageText();

} // namespace tarnqv::render

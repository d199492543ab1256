/*
 * Turns the argument list into either a complete ToolOptions or one UsageError; nothing is printed
 * and no file is opened here. parseCommandLine first walks the arguments once, checking each value
 * on its own and setting aside the words that are not options. Only after the walk does it test
 * combinations, so the order in which options are typed does not change the verdict. The paths are
 * resolved against the working directory last, once exactly two positional words are known to be
 * there. The help text sits beside the parser, and the two have to change together.
 */
#include "render/CommandLine.h"

#include <cmath>

namespace tarnqv::render
{

// The defaults and exit codes quoted here are typed by hand: 512 repeats ToolOptions::blockSize
// and the last line repeats ExitCode, so a change there needs one here.
juce::String usageText()
{
    return "usage: brimolusk-render [options] INPUT OUTPUT\n"
           "       brimolusk-render [options] --demo DIR\n"
           "\n"
           "Renders INPUT (WAV, AIFF, FLAC or Ogg) through the BRIMOLUSK processor into OUTPUT\n"
           "(32-bit float WAV at the input's sample rate), as a host with delay compensation would.\n"
           "\n"
           "options:\n"
           "  --set ID=VALUE       set a parameter in its own terms (repeatable): numbers in its\n"
           "                       range (intensity=80, timing=-35), choices by label or index\n"
           "                       (mode=UNIVERSAL, vocal_renderer=\"UNI B\", variation=VAR_1),\n"
           "                       switches as on/off/true/false/1/0 (wide=on)\n"
           "  --layout L           mono, mono-stereo or stereo (default: mono-stereo for a mono\n"
           "                       input, stereo for a stereo one)\n"
           "  --block N            block size in samples (default 512)\n"
           "  --realtime           hand blocks over paced at real time (default: non-realtime)\n"
           "  --keep-latency       write the raw output (input length + latency) instead of\n"
           "                       dropping the first latency samples\n"
           "  --ara                render through the ARA path, as an ARA host would: the input is\n"
           "                       one audio source with one playback region over all of it,\n"
           "                       rendered non-realtime; the output needs no latency compensation\n"
           "  --ara-offset SECONDS with --ara: the region starts this much later on the playback\n"
           "                       time line, and the output covers the offset and the region\n"
           "  --state FILE         restore a saved processor state before rendering\n"
           "  --save-state FILE    write the state after the --set values are applied\n"
           "  --demo DIR           synthesise a plucked-guitar phrase and render it in\n"
           "                       \"ELECTRIC DI\", \"UNI A\" and \"UNI B\" into DIR\n"
           "  --help               this text\n"
           "\n"
           "exit codes: 0 done, 1 render or write failed, 2 bad options or values, 3 bad input\n";
}

std::variant<ToolOptions, UsageError> parseCommandLine (const juce::StringArray& arguments)
{
    ToolOptions options;
    juce::StringArray positional;
    // Kept apart from the value because 0 is both the default offset and a valid one:
    // "--ara-offset 0" without --ara must still be refused.
    bool offsetGiven = false;

    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& arg = arguments[i];
        // Advances i past the value, so the loop does not see it again as an option. The next word
        // is taken whatever it looks like: "--set --help" hands "--help" to --set. Call it at most
        // once per option.
        const auto needValue = [&] () -> std::optional<juce::String>
        {
            if (i + 1 >= arguments.size())
                return std::nullopt;
            return arguments[++i];
        };
        // arg still refers to the option itself after needValue has moved i, so the message names
        // the option and not its value.
        const auto missing = [&] { return UsageError { arg + " needs a value" }; };

        if (arg == "--help" || arg == "-h")
        {
            options.help = true;
        }
        else if (arg == "--set")
        {
            const auto value = needValue();
            if (! value)
                return missing();
            if (! value->containsChar ('=') || value->upToFirstOccurrenceOf ("=", false, false).isEmpty())
                return UsageError { "--set takes ID=VALUE, not \"" + *value + "\"" };
            // Split at the first "=" only, so "a=b=c" gives the id "a" and the value "b=c".
            // Settings pile up in the order typed, while a repeated single-valued option keeps its
            // last value.
            options.settings.push_back ({ value->upToFirstOccurrenceOf ("=", false, false).trim(),
                                          value->fromFirstOccurrenceOf ("=", false, false).trim() });
        }
        else if (arg == "--layout")
        {
            const auto value = needValue();
            if (! value)
                return missing();
            options.layout = layoutNamed (*value);
            if (! options.layout)
                return UsageError { "--layout is mono, mono-stereo or stereo, not \"" + *value + "\"" };
        }
        else if (arg == "--block")
        {
            const auto value = needValue();
            if (! value)
                return missing();
            const auto digits = value->trim();
            // Digits only rules out signs and fractions, and at most six of them keeps getIntValue
            // from overflowing before the range is tested. "065536" passes, "65537" fails on range
            // and "0000512" fails on length.
            if (digits.isEmpty() || ! digits.containsOnly ("0123456789") || digits.length() > 6
                || digits.getIntValue() < 1 || digits.getIntValue() > 65536)
                return UsageError { "--block takes a block size from 1 to 65536 samples, not \"" + *value + "\"" };
            options.blockSize = digits.getIntValue();
        }
        else if (arg == "--realtime")
        {
            options.realtime = true;
        }
        else if (arg == "--keep-latency")
        {
            options.keepLatency = true;
        }
        else if (arg == "--ara")
        {
            options.ara = true;
        }
        else if (arg == "--ara-offset")
        {
            const auto value = needValue();
            if (! value)
                return missing();
            const auto text = value->trim();
            const auto seconds = text.getDoubleValue();
            // With only digits and dots allowed there can be no minus sign or exponent, which is
            // why no lower bound is tested.
            if (text.isEmpty() || ! text.containsOnly ("0123456789.") || ! std::isfinite (seconds) || seconds > 3600.0)
                return UsageError { "--ara-offset takes a time in seconds from 0 to 3600, not \"" + *value + "\"" };
            offsetGiven = true;
            options.araOffsetSeconds = seconds;
        }
        else if (arg == "--state" || arg == "--save-state" || arg == "--demo")
        {
            const auto value = needValue();
            // An empty path counts as a missing value, since getChildFile would turn it into the
            // working directory itself.
            if (! value || value->isEmpty())
                return missing();
            // An absolute path is taken as it stands; a relative one is resolved against the
            // working directory.
            const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (*value);
            if (arg == "--state")
                options.stateToRestore = file;
            else if (arg == "--save-state")
                options.stateToSave = file;
            else
                options.demoDirectory = file;
        }
        else if (arg.startsWith ("-") && arg != "-")
        {
            // A lone "-" is not an option and falls through to the positional words. A file whose
            // name starts with a dash has to be given as "./-name".
            return UsageError { "unknown option " + arg };
        }
        else
        {
            positional.add (arg);
        }
    }

    // Help skips the checks below, so "--help" works without INPUT and OUTPUT. A bad option
    // anywhere on the line has already returned its error from the loop.
    if (options.help)
        return options;

    if (offsetGiven && ! options.ara)
        return UsageError { "--ara-offset places the region of an --ara render; add --ara" };
    if (options.ara && options.realtime)
        return UsageError { "--ara renders non-realtime; it does not take --realtime" };
    if (options.ara && options.demoDirectory)
        return UsageError { "--demo does not take --ara" };

    // A demo run leaves input and output as default files; callers must look at demoDirectory
    // before using them.
    if (options.demoDirectory)
    {
        if (! positional.isEmpty())
            return UsageError { "--demo takes no INPUT or OUTPUT" };
        return options;
    }

    if (positional.size() != 2)
        return UsageError { "expected INPUT and OUTPUT" };

    // Tested before resolving, because an empty word would otherwise become the working directory.
    for (int i : { 0, 1 })
        if (positional[i].isEmpty())
            return UsageError { juce::String (i == 0 ? "INPUT" : "OUTPUT") + " is an empty path" };

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    options.input = cwd.getChildFile (positional[0]);
    options.output = cwd.getChildFile (positional[1]);
    // Compares resolved path names only. Two different paths that reach one file are left to
    // refuseUnsafeFiles in the tool's main source.
    if (options.input == options.output)
        return UsageError { "INPUT and OUTPUT are the same file" };
    return options;
}

} // namespace tarnqv::render

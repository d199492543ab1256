/*
 * Checks, without starting a process, how the render tool turns text into parameter values and
 * options. applySetting changes a processor and answers with an empty string on success or a
 * message on refusal, and the first two tests cover one outcome each. parseCommandLine returns a
 * variant of either ToolOptions or UsageError, so the last test looks at which one it holds before
 * reading it.
 */
#include "render/CommandLine.h"
#include "render/ParameterSettings.h"
#include "support/ProcessorHarness.h"

namespace
{
using namespace tarnqv::render;
using tarnqv::test::rawValue;

TEST (RenderToolSettings, AcceptValuesInEachParametersOwnTerms)
{
    struct Case { const char* id; const char* value; float raw; };
    // raw is the value the parameter ends up with: the number itself for percentages, the index
    // for choices, 1 or 0 for switches. Choice names match regardless of case and with "_" for a
    // space, so "uni_b" finds "UNI B" and gives 1. An index works too: "3" for variation gives 3.
    const Case cases[] {
        { "intensity", "80", 80 },           { "intensity", "80%", 80 },        { "timing", "-35", -35 },
        { "timing", "+100", 100 },           { "width", "0", 0 },                { "mode", "UNIVERSAL", 1 },
        { "mode", "electric_di", 0 },        { "mode", "Electric DI", 0 },      { "mode", "1", 1 },
        { "vocal_renderer", "UNI B", 1 },    { "vocal_renderer", "uni_b", 1 },  { "variation", "VAR_1", 1 },
        { "variation", "var 6", 6 },         { "variation", "3", 3 },           { "variation", "DEFAULT", 0 },
        { "wide", "on", 1 },                 { "wide", "OFF", 0 },              { "wet_only", "true", 1 },
        { "wet_only", "false", 0 },          { "bypass", "1", 1 },              { "bypass", "0", 0 },
        { "wide_level", "12.0", 12 },
    };

    for (const auto& c : cases)
    {
        // A new processor for every row, so that no value carries over from the row before.
        TarnDoublerAudioProcessor processor;
        EXPECT_EQ (applySetting (processor, { c.id, c.value }), "") << c.id << "=" << c.value;
        EXPECT_EQ (rawValue (processor, c.id), c.raw) << c.id << "=" << c.value;
    }
}

TEST (RenderToolSettings, RefuseWithAMessageNamingTheParameterAndWhatItTakes)
{
    // Every fragment in mentions has to occur in the message, in any order.
    struct Case { const char* id; const char* value; std::vector<const char*> mentions; };
    // Several rows sit just outside a range: -101 for timing, and 7 for a variation that ends at
    // 6. A choice also refuses 1.5, as it lies between two indices.
    const Case cases[] {
        { "loudness", "3", { "unknown parameter", "loudness", "intensity", "vocal_renderer" } },
        { "intensity", "150", { "intensity", "0 to 100 %" } },
        { "timing", "-101", { "timing", "-100 to 100 %" } },
        { "intensity", "abc", { "intensity", "not a number", "0 to 100" } },
        { "intensity", "", { "intensity", "not a number" } },
        { "mode", "HYBRID", { "mode", "ELECTRIC DI, UNIVERSAL", "0 to 1" } },
        { "variation", "7", { "variation", "VAR 6", "0 to 6" } },
        { "variation", "1.5", { "variation" } },
        { "wide", "maybe", { "wide", "on, off, true, false, 1 or 0" } },
    };

    for (const auto& c : cases)
    {
        TarnDoublerAudioProcessor processor;
        const auto message = applySetting (processor, { c.id, c.value });
        for (auto* word : c.mentions)
            EXPECT_TRUE (message.contains (word)) << c.id << "=" << c.value << ": " << message;
        // 100 is what intensity holds in a new processor. If "abc" or the empty text were taken as
        // 0, it would show here.
        EXPECT_EQ (rawValue (processor, "intensity"), 100.0f) << "nothing changes on a refusal";
    }
}

TEST (RenderToolCommandLine, ParsesOptionsAndRefusesBadOnes)
{
    // Splits at every space and knows no quotes, so an argument that contains a space or is empty
    // has to be passed as a list, as below.
    const auto parse = [] (const char* line) { return parseCommandLine (juce::StringArray::fromTokens (line, " ", "")); };

    // Options stand before, between and after the two file names on purpose: the first bare
    // argument is the input and the second the output, wherever the options fall.
    const auto good = parseCommandLine ({ "--set", "intensity=80", "in.wav", "--block", "64", "--layout", "mono",
                                          "--keep-latency", "out.wav", "--set", "vocal_renderer=UNI B", "--realtime" });
    ASSERT_TRUE (std::holds_alternative<ToolOptions> (good));
    // Refers into good, which has to stay alive. std::get throws if the variant holds the other
    // type, hence the ASSERT before it.
    const auto& options = std::get<ToolOptions> (good);
    EXPECT_EQ (options.input.getFileName(), "in.wav");
    EXPECT_EQ (options.output.getFileName(), "out.wav");
    EXPECT_EQ (options.blockSize, 64);
    EXPECT_EQ (options.layout, ChannelLayout::mono);
    EXPECT_TRUE (options.keepLatency);
    EXPECT_TRUE (options.realtime);
    // Settings keep the order of the command line, so the second --set is at index 1.
    ASSERT_EQ (options.settings.size(), 2u);
    EXPECT_EQ (options.settings[1].id, "vocal_renderer");
    EXPECT_EQ (options.settings[1].value, "UNI B");

    const auto demo = parse ("--demo somewhere");
    ASSERT_TRUE (std::holds_alternative<ToolOptions> (demo));
    EXPECT_EQ (std::get<ToolOptions> (demo).demoDirectory->getFileName(), "somewhere");

    // A number must be valid to its last character, so "12x" is refused and not read as 12. --demo
    // takes no input beside its directory, and a --set at the very end has no value to use.
    for (const char* bad : { "in.wav", "in.wav out.wav extra.wav", "--block 0 in.wav out.wav", "--block -3 in.wav out.wav",
                             "--block 12x in.wav out.wav", "--layout quad in.wav out.wav", "--set intensity in.wav out.wav",
                             "--set =3 in.wav out.wav", "--demo dir in.wav", "--frobnicate in.wav out.wav", "in.wav out.wav --set",
                             "same.wav same.wav" })
        EXPECT_TRUE (std::holds_alternative<UsageError> (parse (bad))) << bad;

    // An empty OUTPUT would name the working directory.
    for (const juce::StringArray& bad : { juce::StringArray { "in.wav", "" }, juce::StringArray { "", "out.wav" } })
        EXPECT_TRUE (std::holds_alternative<UsageError> (parseCommandLine (bad))) << bad.joinIntoString ("|");
}
} // namespace

#include "render/AudioFiles.h"
#include "support/PluckedSignal.h"
#include "support/ProcessorHarness.h"

namespace
{
using namespace tarnqv::test;
using tarnqv::render::readAudioFile;
using tarnqv::render::writeFloatWav;

struct ToolRun
{
    int exitCode = -1;
    juce::String output;
};

ToolRun runTool (const juce::StringArray& arguments)
{
    juce::StringArray command { BRIMOLUSK_RENDER_PATH };
    command.addArray (arguments);
    juce::ChildProcess process;
    if (! process.start (command))
        return {};
    ToolRun run;
    run.output = process.readAllProcessOutput();
    process.waitForProcessToFinish (120000);
    run.exitCode = (int) process.getExitCode();
    return run;
}

/** A fresh directory per test, removed afterwards. */
class RenderTool : public ::testing::Test
{
protected:
    juce::File dir = juce::File::createTempFile ("brimolusk-render-test");

    void SetUp() override { ASSERT_TRUE (dir.createDirectory()); }
    void TearDown() override { dir.deleteRecursively(); }

    juce::String path (const char* name) const { return dir.getChildFile (name).getFullPathName(); }

    juce::String writeInput (const char* name, const juce::AudioBuffer<float>& samples, double rate = 48000) const
    {
        EXPECT_EQ (writeFloatWav (dir.getChildFile (name), samples, rate), "");
        return path (name);
    }

    juce::AudioBuffer<float> readOutput (const char* name, double* rate = nullptr) const
    {
        juce::String error;
        auto file = readAudioFile (dir.getChildFile (name), error);
        EXPECT_EQ (error, "");
        if (rate != nullptr)
            *rate = file.sampleRate;
        return std::move (file.samples);
    }

    int filesInDir() const { return dir.getNumberOfChildFiles (juce::File::findFilesAndDirectories); }
};

int latencyIn (const juce::String& summary)
{
    const auto line = summary.fromFirstOccurrenceOf ("latency: ", false, false);
    return line.upToFirstOccurrenceOf (" samples", false, false).getIntValue();
}

TEST_F (RenderTool, RefusesBadValuesAndInputsWithoutLeavingAFile)
{
    const auto mono = writeInput ("mono.wav", noise (1, 4800));
    const auto stereo = writeInput ("stereo.wav", noise (2, 4800));
    const auto quad = writeInput ("quad.wav", noise (4, 4800));
    const auto empty = writeInput ("empty.wav", juce::AudioBuffer<float> (1, 0));
    dir.getChildFile ("garbage.wav").replaceWithText ("this is not audio");
    const int inputs = filesInDir();

    struct Case { juce::StringArray arguments; int exitCode; const char* mentions; };
    const Case cases[] {
        { { "--set", "loudness=3", mono, path ("out.wav") }, 2, "loudness" },
        { { "--set", "intensity=101", mono, path ("out.wav") }, 2, "0 to 100" },
        { { "--set", "mode=HYBRID", mono, path ("out.wav") }, 2, "ELECTRIC DI, UNIVERSAL" },
        { { "--layout", "mono", stereo, path ("out.wav") }, 2, "stereo" },
        { { "--layout", "mono-stereo", stereo, path ("out.wav") }, 2, "stereo" },
        { { "--block", "0", mono, path ("out.wav") }, 2, "--block" },
        { { "--state", path ("missing.state"), mono, path ("out.wav") }, 2, "state" },
        { { "--state", mono, mono, path ("out.wav") }, 2, "not a saved BRIMOLUSK state" },
        { { path ("missing.wav"), path ("out.wav") }, 3, "no such file" },
        { { path ("garbage.wav"), path ("out.wav") }, 3, "not a WAV" },
        { { empty, path ("out.wav") }, 3, "no audio" },
        { { quad, path ("out.wav") }, 3, "4 channels" },
        { { mono, path ("no-such-dir/out.wav") }, 1, "cannot write" },
        { { "--ara-offset", "1", mono, path ("out.wav") }, 2, "add --ara" },
        { { "--ara", "--ara-offset", "-1", mono, path ("out.wav") }, 2, "--ara-offset" },
        { { "--ara", "--ara-offset", "soon", mono, path ("out.wav") }, 2, "--ara-offset" },
        { { "--ara", "--realtime", mono, path ("out.wav") }, 2, "non-realtime" },
    };

    for (const auto& c : cases)
    {
        const auto run = runTool (c.arguments);
        EXPECT_EQ (run.exitCode, c.exitCode) << c.arguments.joinIntoString (" ") << "\n" << run.output;
        EXPECT_TRUE (run.output.contains (c.mentions)) << run.output;
        EXPECT_EQ (filesInDir(), inputs) << "left a file after " << c.arguments.joinIntoString (" ");
    }
}

TEST_F (RenderTool, CompensatesTheLatencySoBypassGivesTheInputBack)
{
    struct Case { const char* layout; int inputChannels; int block; };
    for (const auto& c : { Case { "mono-stereo", 1, 512 }, Case { "stereo", 2, 100 }, Case { "mono", 1, 4096 } })
    {
        SCOPED_TRACE (c.layout);
        const auto input = noise (c.inputChannels, 30011, 4);
        const auto in = writeInput ("in.wav", input, 44100);

        const auto run = runTool ({ "--set", "bypass=on", "--layout", c.layout, "--block", juce::String (c.block), in, path ("out.wav") });
        ASSERT_EQ (run.exitCode, 0) << run.output;

        double rate = 0;
        const auto out = readOutput ("out.wav", &rate);
        EXPECT_EQ (rate, 44100);
        ASSERT_EQ (out.getNumSamples(), input.getNumSamples());
        EXPECT_EQ (out.getNumChannels(), c.inputChannels == 1 && juce::String (c.layout) == "mono" ? 1 : 2);
        for (int ch = 0; ch < out.getNumChannels(); ++ch)
            EXPECT_EQ (maxDifference (out, ch, input, juce::jmin (ch, c.inputChannels - 1), 0, out.getNumSamples()), 0.0f);
    }
}

TEST_F (RenderTool, AraPathPlacesTheRegionAndNeedsNoCompensation)
{
    const auto input = noise (1, 30000, 9);
    const auto in = writeInput ("in.wav", input);

    // "ELECTRIC DI" at intensity 0 gives the dry signal; bypass the source itself.
    struct Case { const char* offset; int offsetSamples; const char* setting; float tolerance; };
    for (const auto& c : { Case { nullptr, 0, "bypass=on", 0.0f }, Case { "0.5", 24000, "bypass=on", 0.0f },
                           Case { nullptr, 0, "intensity=0", 1.0e-5f }, Case { "0.25", 12000, "intensity=0", 1.0e-5f } })
    {
        SCOPED_TRACE (juce::String (c.setting) + " at " + (c.offset != nullptr ? c.offset : "0"));
        juce::StringArray arguments { "--ara", "--set", c.setting };
        if (c.offset != nullptr)
            arguments.addArray ({ "--ara-offset", c.offset });
        arguments.addArray ({ in, path ("out.wav") });

        const auto run = runTool (arguments);
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_EQ (latencyIn (run.output), 0) << run.output;

        const auto out = readOutput ("out.wav");
        ASSERT_EQ (out.getNumSamples(), c.offsetSamples + input.getNumSamples()) << "the offset and the whole region";
        ASSERT_EQ (out.getNumChannels(), 2);
        for (int ch = 0; ch < 2; ++ch)
        {
            if (c.offsetSamples > 0)
            {
                EXPECT_EQ (out.getMagnitude (ch, 0, c.offsetSamples), 0.0f);
            }
            EXPECT_LE (maxDifference (slice (out, c.offsetSamples, input.getNumSamples()), ch, input, 0, 0, input.getNumSamples()),
                       c.tolerance);
        }
    }
}

TEST_F (RenderTool, KeepLatencyWritesTheRawOutput)
{
    const auto input = noise (1, 20000, 6);
    const auto in = writeInput ("in.wav", input);
    const auto run = runTool ({ "--set", "bypass=on", "--keep-latency", in, path ("raw.wav") });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const int latency = latencyIn (run.output);
    EXPECT_EQ (latency, 12778) << run.output;
    const auto raw = readOutput ("raw.wav");
    ASSERT_EQ (raw.getNumSamples(), input.getNumSamples() + latency);
    EXPECT_EQ (raw.getMagnitude (0, latency), 0.0f);
    EXPECT_EQ (maxDifference (slice (raw, latency, input.getNumSamples()), 1, input, 0, 0, input.getNumSamples()), 0.0f);
}

TEST_F (RenderTool, SavesAndRestoresTheState)
{
    const auto in = writeInput ("in.wav", noise (1, 4800));
    auto run = runTool ({ "--set", "mode=UNIVERSAL", "--set", "vocal_renderer=UNI B", "--set", "timing=-35",
                          "--save-state", path ("saved.state"), in, path ("a.wav") });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_EQ (latencyIn (run.output), 13328);

    juce::MemoryBlock state;
    ASSERT_TRUE (dir.getChildFile ("saved.state").loadFileAsData (state));
    TarnDoublerAudioProcessor restored;
    restored.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (rawValue (restored, "timing"), -35.0f);
    EXPECT_EQ (rawValue (restored, "vocal_renderer"), 1.0f);

    // The restored state comes first; --set values go on top of it.
    run = runTool ({ "--state", path ("saved.state"), "--set", "timing=20", in, path ("b.wav") });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_EQ (latencyIn (run.output), 13328);
    EXPECT_TRUE (run.output.contains ("timing=20%")) << run.output;
    EXPECT_TRUE (run.output.contains ("vocal_renderer=UNI B")) << run.output;
}

TEST_F (RenderTool, RealtimeRenderIsPacedAndComplete)
{
    const auto input = noise (1, 24000, 2);
    const auto in = writeInput ("in.wav", input);
    const auto start = juce::Time::getMillisecondCounterHiRes();
    const auto run = runTool ({ "--realtime", "--set", "bypass=on", in, path ("out.wav") });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    // 0.5 s of input plus one latency (0.27 s) of tail, handed over at real time.
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - start, 700.0);
    const auto out = readOutput ("out.wav");
    EXPECT_EQ (maxDifference (out, 0, input, 0, 0, input.getNumSamples()), 0.0f);
}

TEST_F (RenderTool, WidePairEqualsTwoMonoRenders)
{
    // Plucked notes, so that the engines find onsets to report.
    const auto notes = makePluckedNotes (48000.0, 3 * 48000, 250.0, 12u);
    juce::AudioBuffer<float> input (1, (int) notes.size());
    input.copyFrom (0, 0, notes.data(), (int) notes.size());
    const auto in = writeInput ("in.wav", input);
    const juce::StringArray wetOnly { "--set", "wet_only=on" };
    auto wideArgs = wetOnly;
    wideArgs.addArray ({ "--set", "wide=on", "--set", "width=100", "--set", "wide_level=100", in, path ("wide.wav") });
    auto leftArgs = wetOnly;
    leftArgs.addArray ({ "--layout", "mono", "--set", "variation=DEFAULT", in, path ("left.wav") });
    auto rightArgs = wetOnly;
    rightArgs.addArray ({ "--layout", "mono", "--set", "variation=VAR_1", in, path ("right.wav") });
    std::vector<juce::String> onsetsKept;
    for (const auto& args : { wideArgs, leftArgs, rightArgs })
    {
        const auto run = runTool (args);
        ASSERT_EQ (run.exitCode, 0);
        onsetsKept.push_back (run.output.fromFirstOccurrenceOf ("onsets kept: ", false, false).upToFirstOccurrenceOf ("\n", false, false));
    }
    // The summary reports the pair's renderers, which kept the onsets of the two mono renders.
    EXPECT_EQ (onsetsKept[0], onsetsKept[1] + " (wide left), " + onsetsKept[2] + " (wide right)");
    EXPECT_GT (onsetsKept[1].getIntValue(), 0);

    const auto wide = readOutput ("wide.wav"), left = readOutput ("left.wav"), right = readOutput ("right.wav");
    EXPECT_EQ (maxDifference (wide, 0, left, 0, 0, left.getNumSamples()), 0.0f);
    EXPECT_EQ (maxDifference (wide, 1, right, 0, 0, right.getNumSamples()), 0.0f);
    EXPECT_GT (maxDifference (left, 0, right, 0, 0, right.getNumSamples()), 1.0e-3f);
}

TEST_F (RenderTool, DemoWritesThePhraseAndItsThreeRenders)
{
    const auto run = runTool ({ "--demo", dir.getChildFile ("demo").getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    for (auto [caption, latency] : { std::pair { "ELECTRIC DI", 12778 }, std::pair { "UNI A", 17296 }, std::pair { "UNI B", 13328 } })
        EXPECT_TRUE (run.output.contains (juce::String (caption).paddedRight (' ', 12) + " latency: " + juce::String (latency) + " samples"))
            << run.output;
    // Each render reports how many onsets its engine kept: the phrase has a few dozen notes.
    for (const auto& line : juce::StringArray::fromLines (run.output))
    {
        if (! line.contains (" latency: "))
            continue;
        EXPECT_GT (line.fromFirstOccurrenceOf ("onsets kept: ", false, false).getIntValue(), 10) << line;
    }

    double rate = 0;
    const auto phrase = readOutput ("demo/brimolusk-demo-input.wav", &rate);
    EXPECT_EQ (rate, 48000);
    EXPECT_EQ (phrase.getNumChannels(), 1);
    EXPECT_EQ (phrase.getNumSamples(), 8 * 48000);
    EXPECT_NEAR (phrase.getMagnitude (0, phrase.getNumSamples()), 0.5f, 1.0e-6f);

    for (const char* name : { "demo/brimolusk-demo-electric-di.wav", "demo/brimolusk-demo-uni-a.wav", "demo/brimolusk-demo-uni-b.wav" })
    {
        const auto render = readOutput (name);
        EXPECT_EQ (render.getNumChannels(), 2) << name;
        EXPECT_EQ (render.getNumSamples(), 8 * 48000) << name;
        for (int c = 0; c < 2; ++c)
            EXPECT_GT (render.getRMSLevel (c, 0, render.getNumSamples()), 0.01f) << name;
    }
}
} // namespace

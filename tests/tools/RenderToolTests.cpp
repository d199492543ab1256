/*
 * Runs the command-line render tool as a child process and checks its exit code, its printed
 * summary and the files it leaves. Each fixture test writes its inputs into a directory of its
 * own, passes their paths to runTool, then reads the result back and compares it with the input or
 * with another render. Bypass serves as the exact reference in many tests, because its output must
 * equal the input sample for sample once the latency is accounted for. One test needs no process
 * and drives the WAV writer through a stream in memory.
 */
#include "processor/SavedState.h"
#include "render/AudioFiles.h"
#include "support/PluckedSignal.h"
#include "support/ProcessorHarness.h"

#include <cstdlib>
#include <sys/stat.h>

namespace
{
using namespace tarnqv::test;
using tarnqv::render::FileProblem;
using tarnqv::render::readAudioFile;
using tarnqv::render::writeFloatWav;

// An exit code of -1 means the tool never started, which matches none of the codes the tests
// expect.
struct ToolRun
{
    int exitCode = -1;
    juce::String output;
};

// Output is read before the wait because a child that fills its pipe would block until someone
// reads it. The read ends when the child closes its output, so the 120 s limit covers only what is
// left of the process after that.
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
    // createTempFile only picks an unused name and creates nothing on disk, so SetUp has to make
    // the directory. A failed ASSERT there keeps the test body from running.
    juce::File dir = juce::File::createTempFile ("brimolusk-render-test");

    void SetUp() override { ASSERT_TRUE (dir.createDirectory()); }
    void TearDown() override { dir.deleteRecursively(); }

    juce::String path (const char* name) const { return dir.getChildFile (name).getFullPathName(); }

    // Writes through the renderer's own float WAV writer, whatever extension the name has, and
    // returns the absolute path ready for a command line. A failed write is reported but does not
    // stop the test.
    juce::String writeInput (const char* name, const juce::AudioBuffer<float>& samples, double rate = 48000) const
    {
        EXPECT_EQ (writeFloatWav (dir.getChildFile (name), samples, rate).message, "");
        return path (name);
    }

    // The explicit move matters: samples is a member of a local object, which a plain return would
    // copy.
    juce::AudioBuffer<float> readOutput (const char* name, double* rate = nullptr) const
    {
        FileProblem problem;
        auto file = readAudioFile (dir.getChildFile (name), problem);
        EXPECT_EQ (problem.message, "");
        if (rate != nullptr)
            *rate = file.sampleRate;
        return std::move (file.samples);
    }

    // Counts files and directories directly in dir, not what lies inside subdirectories.
    int filesInDir() const { return dir.getNumberOfChildFiles (juce::File::findFilesAndDirectories); }
};

// "latency: 12778 samples" gives 12778. Text without a latency gives 0 as well, so callers assert
// a zero exit code before they rely on the number.
int latencyIn (const juce::String& summary)
{
    const auto line = summary.fromFirstOccurrenceOf ("latency: ", false, false);
    return line.upToFirstOccurrenceOf (" samples", false, false).getIntValue();
}

// A WAV made by hand: a plain 16-byte fmt chunk and a data chunk whose size field may lie.
juce::MemoryBlock handMadeWav (int formatTag, int rate, int bits, int blockAlign, juce::uint32 sizeField, size_t dataBytes)
{
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    // The RIFF size counts all that follows its own field: 4 bytes of "WAVE", 24 of fmt chunk and
    // 8 of data header make 36, plus the data. It follows the bytes really written, even when
    // sizeField does not.
    out.writeInt ((int) (36 + dataBytes));
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort ((short) formatTag);
    // The channel count is fixed at one, so blockAlign is the size of a single stored sample and
    // data bytes divided by blockAlign gives the frames.
    out.writeShort (1);
    out.writeInt (rate);
    out.writeInt (rate * blockAlign);
    out.writeShort ((short) blockAlign);
    out.writeShort ((short) bits);
    out.write ("data", 4);
    out.writeInt ((int) sizeField);
    // The fixed seed gives the same bytes in every run. Even bytes are the low halves of
    // little-endian samples and odd ones the high halves, held to 0 to 15, so the largest 16-bit
    // value is 15 * 256 + 255 = 4095, about an eighth of full scale.
    std::mt19937 rng (3);
    for (size_t i = 0; i < dataBytes; ++i)
        out.writeByte ((char) (i % 2 == 0 ? rng() : rng() % 16)); // quiet 16-bit noise
    return out.getMemoryBlock();
}

// Encodes mono 16-bit audio at 48 kHz into memory. The writer owns the stream, and destroying both
// completes the header and trims the block to its real size, so the inner scope has to close
// before block is returned.
juce::MemoryBlock encodedAs (juce::AudioFormat&& format, const juce::AudioBuffer<float>& samples)
{
    juce::MemoryBlock block;
    {
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (new juce::MemoryOutputStream (block, false), 48000, 1, 16, {}, 0));
        writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples());
    }
    return block;
}

// Builds all the awkward files first, records their content and the number of directory entries,
// then runs the tool once per case. After each run the exit code and message must fit, and the
// directory must be as it was.
TEST_F (RenderTool, RefusesBadValuesInputsAndTargetsWithoutTouchingAFile)
{
    const auto mono = writeInput ("mono.wav", noise (1, 4800));
    const auto stereo = writeInput ("stereo.wav", noise (2, 4800));
    const auto quad = writeInput ("quad.wav", noise (4, 4800));
    const auto empty = writeInput ("empty.wav", juce::AudioBuffer<float> (1, 0));
    // This rate is here for the --ara-offset 2797 case: 2797 * 768000 is 2148096000 samples, just
    // over the 2147483647 a signed 32-bit int holds, while 2796 s would still fit.
    const auto fast = writeInput ("fast.wav", noise (1, 4800), 768000);
    dir.getChildFile ("garbage.wav").replaceWithText ("this is not audio");

    // Inputs whose headers promise what the file does not hold, or that no reader here decodes.
    const auto write = [this] (const char* name, const juce::MemoryBlock& data)
    {
        EXPECT_TRUE (dir.getChildFile (name).replaceWithData (data.getData(), data.getSize()));
        return path (name);
    };
    // The size field promises 96000 bytes, which at 2 bytes a frame is 48000 frames. This file
    // holds none of them and the next one 48000 bytes, hence "0 of 48000" and "24000 of 48000" in
    // the cases below.
    const auto headerOnly = write ("header-only.wav", handMadeWav (1, 48000, 16, 2, 96000, 0));
    const auto cutWav = write ("cut.wav", handMadeWav (1, 48000, 16, 2, 96000, 48000));
    // From here to the rate-0 file the data sizes are honest, so the sample format or the rate is
    // the only ground for refusal. Format tag 3 is IEEE float and 6 is A-law.
    const auto twelveBit = write ("12-bit.wav", handMadeWav (1, 48000, 12, 2, 9600, 9600));
    const auto twentyBit = write ("20-bit.wav", handMadeWav (1, 48000, 20, 3, 9600, 9600));
    const auto doubles = write ("double.wav", handMadeWav (3, 48000, 64, 8, 9600, 9600));
    const auto alaw = write ("alaw.wav", handMadeWav (6, 48000, 8, 1, 9600, 9600));
    const auto rateZero = write ("rate-0.wav", handMadeWav (1, 0, 16, 2, 9600, 9600));
    const auto aiff = encodedAs (juce::AiffAudioFormat(), noise (1, 48000, 5, 0.5f));
    const auto cutAiff = write ("cut.aiff", juce::MemoryBlock (aiff.getData(), aiff.getSize() / 2));
    auto aiff12 = aiff; // COMM: channels (2 bytes), frames (4), then the sample size
    const char comm[] = "COMM";
    // The chunk's id and size take 8 bytes, channels 2 and frames 4, which puts the big-endian
    // 16-bit sample size at offsets 14 and 15. Writing 12 to the low byte turns 16 bits into 12
    // and leaves the rest of the file valid.
    aiff12[(size_t) (std::search (aiff12.begin(), aiff12.end(), comm, comm + 4) - aiff12.begin()) + 15] = 12;
    const auto twelveBitAiff = write ("12-bit.aiff", aiff12);
    const auto flac = encodedAs (juce::FlacAudioFormat(), noise (1, 48000, 5, 0.5f));
    const auto cutFlac = write ("cut.flac", juce::MemoryBlock (flac.getData(), flac.getSize() / 2));
    auto longFlac = flac; // STREAMINFO's 36-bit sample count, the low bits of the 64 bits at byte 18
    // Byte 18 is reached after the 4-byte marker, the 4-byte block header and 10 bytes of block
    // and frame sizes. The upper 28 bits hold rate, channels and bit depth, so the mask clears
    // only the 36 bits of the count. The new count is 50 * 48000 = 2400000 against 48000 frames
    // really encoded.
    juce::uint64 field = juce::ByteOrder::bigEndianInt64 (longFlac.begin() + 18);
    field = (field & ~juce::uint64 { 0xfffffffff }) | juce::uint64 { 50 * 48000 };
    // Puts the field back with its most significant byte first: i = 0 shifts by 56, i = 7 by 0.
    for (int i = 0; i < 8; ++i)
        longFlac[(size_t) (18 + i)] = (char) (field >> (56 - 8 * i));
    const auto claimsLong = write ("claims-50-s.flac", longFlac);

    // States: one cut short by two bytes, one nested far deeper than a state, one far too large.
    const auto mainState = [&]
    {
        TarnDoublerAudioProcessor processor;
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        return state;
    }();
    // Taken from a state the processor itself has just written, so the missing two bytes are all
    // that sets it apart from a full one.
    const auto cutState = write ("cut.state", juce::MemoryBlock (mainState.getData(), mainState.getSize() - 2));
    // 15000 unclosed tags of 3 characters come to 45000, well under the 100000 bytes of the huge
    // state. The cases expect this one to be turned down for its content and not for its size.
    const auto deepState = write ("deep.state", xmlStateBlock ("<PARAMETERS>" + juce::String::repeatedString ("<a>", 15000)));
    const auto hugeState = write ("huge.state", juce::MemoryBlock (100000, true));

    // Targets the tool must never replace, and paths that reach the input by another way.
    dir.getChildFile ("empty-dir").createDirectory();
    // Creates the parent "demo" too, and puts a directory exactly where the demo would write one
    // of its renders.
    dir.getChildFile ("demo/brimolusk-demo-uni-a.wav").createDirectory();
    // Reading has to come before mkfifo, since opening a FIFO that has no writer would block this
    // test. The map also leaves out directories, which are covered by the entry count and the last
    // check.
    std::map<juce::String, juce::MemoryBlock> before; // every file's content, links and FIFO made after
    for (const auto& file : dir.findChildFiles (juce::File::findFiles, false))
        file.loadFileAsData (before[file.getFileName()]);
    // A tool that opened this for reading without looking at its type first would wait forever,
    // and runTool with it.
    ASSERT_EQ (mkfifo (path ("fifo").toRawUTF8(), 0600), 0);
    // With a link to the directory itself, "same/mono.wav" and "mono.wav" are different strings
    // for one file, so comparing path text is not enough to pass the cases below.
    ASSERT_EQ (symlink (".", path ("same").toRawUTF8()), 0);
    ASSERT_EQ (symlink ("mono.wav", path ("link-to-mono.wav").toRawUTF8()), 0);
    const auto same = [this] (const char* name) { return path ("same") + "/" + name; };
    // Counted once every fixture exists. Anything added to this directory after this line would
    // make all the cases fail.
    const int entries = filesInDir();

    // In the table, 2 goes with bad options, states and targets, 3 with an input file that cannot
    // be used, and 1 with an output that cannot be written. The text in mentions must appear
    // somewhere in the tool's output.
    struct Case { juce::StringArray arguments; int exitCode; const char* mentions; };
    // Some rows also fix the order of checks. A WAV given as --state and again as the output must
    // be reported as the same file, not as a bad state. The --save-state row with out.wav twice
    // needs two paths to be matched before either file exists. Where saving a state goes with an
    // unwritable output, the unchanged entry count means that no state may remain either.
    const Case cases[] {
        { { "--set", "loudness=3", mono, path ("out.wav") }, 2, "loudness" },
        { { "--set", "intensity=101", mono, path ("out.wav") }, 2, "0 to 100" },
        { { "--set", "mode=HYBRID", mono, path ("out.wav") }, 2, "ELECTRIC DI, UNIVERSAL" },
        { { "--layout", "mono", stereo, path ("out.wav") }, 2, "stereo" },
        { { "--layout", "mono-stereo", stereo, path ("out.wav") }, 2, "stereo" },
        { { "--block", "0", mono, path ("out.wav") }, 2, "--block" },
        { { "--state", path ("missing.state"), mono, path ("out.wav") }, 2, "state" },
        { { "--state", mono, stereo, path ("out.wav") }, 2, "not a saved BRIMOLUSK state" },
        { { "--state", cutState, mono, path ("out.wav") }, 2, "not a saved BRIMOLUSK state" },
        { { "--state", deepState, mono, path ("out.wav") }, 2, "not a saved BRIMOLUSK state" },
        { { "--state", hugeState, mono, path ("out.wav") }, 2, "too large" },
        { { "--state", path ("fifo"), mono, path ("out.wav") }, 2, "not a regular file" },
        { { "--state", "/dev/zero", mono, path ("out.wav") }, 2, "not a regular file" },
        { { path ("missing.wav"), path ("out.wav") }, 3, "no such file" },
        { { path ("empty-dir"), path ("out.wav") }, 3, "is a directory" },
        { { path ("fifo"), path ("out.wav") }, 3, "not a regular file" },
        { { path ("garbage.wav"), path ("out.wav") }, 3, "not a WAV" },
        { { empty, path ("out.wav") }, 3, "no audio" },
        { { quad, path ("out.wav") }, 3, "4 channels" },
        { { headerOnly, path ("out.wav") }, 3, "is truncated: 0 of 48000 frames" },
        { { cutWav, path ("out.wav") }, 3, "is truncated: 24000 of 48000 frames" },
        { { cutAiff, path ("out.wav") }, 3, "is truncated" },
        { { twelveBitAiff, path ("out.wav") }, 3, "12-bit PCM" },
        { { cutFlac, path ("out.wav") }, 3, "is truncated" },
        { { claimsLong, path ("out.wav") }, 3, "is truncated: 48000 of 2400000 frames" },
        { { twelveBit, path ("out.wav") }, 3, "12-bit PCM" },
        { { twentyBit, path ("out.wav") }, 3, "20-bit PCM" },
        { { doubles, path ("out.wav") }, 3, "64-bit float WAV is not supported" },
        { { alaw, path ("out.wav") }, 3, "A-law WAV is not supported" },
        { { rateZero, path ("out.wav") }, 3, "sample rate of 0" },
        { { mono, path ("no-such-dir/out.wav") }, 1, "cannot write" },
        { { mono, path ("no-such-dir/out.wav") }, 1, "No such file or directory" },
        { { "--save-state", path ("saved.state"), mono, path ("no-such-dir/out.wav") }, 1, "cannot write" },
        { { mono, same ("mono.wav") }, 2, "are the same file" },
        { { path ("link-to-mono.wav"), mono }, 2, "are the same file" },
        { { "--save-state", mono, mono, path ("out.wav") }, 2, "are the same file" },
        { { "--save-state", path ("out.wav"), mono, same ("out.wav") }, 2, "are the same file" },
        { { "--state", mono, stereo, same ("mono.wav") }, 2, "are the same file" },
        { { mono, dir.getFullPathName() + "/." }, 2, "is a directory" },
        { { mono, path ("empty-dir") }, 2, "is a directory" },
        { { mono, path ("fifo") }, 2, "not a regular file" },
        { { "--save-state", path ("empty-dir"), mono, path ("out.wav") }, 2, "is a directory" },
        { { "--demo", path ("demo") }, 2, "brimolusk-demo-uni-a.wav is a directory" },
        { { "--ara", "--ara-offset", "2797", fast, path ("out.wav") }, 2, "--ara-offset 2797 s at 768000 Hz" },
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
        // No case may leave anything behind, not even a partial out.wav. Nothing is cleaned up
        // between cases, so one leftover makes the later cases fail here too; look at the first
        // failure.
        EXPECT_EQ (filesInDir(), entries) << "left a file after " << c.arguments.joinIntoString (" ");
        for (const auto& [name, data] : before)
        {
            juce::MemoryBlock now;
            dir.getChildFile (name).loadFileAsData (now);
            EXPECT_TRUE (now == data) << name << " changed after " << c.arguments.joinIntoString (" ");
        }
    }
    // The content check above loads files only, so the directory offered as a target is checked on
    // its own.
    EXPECT_TRUE (dir.getChildFile ("empty-dir").isDirectory());
}

TEST_F (RenderTool, ReadsStreamedWavsToTheirEndAndKnowsFormatsByContent)
{
    // A writer that never came back to fill in the data size leaves 0 or 0xFFFFFFFF there.
    for (const juce::uint32 sizeField : { 0u, 0xffffffffu })
    {
        // 19200 bytes at 2 bytes a frame are the 9600 frames expected below. These two size values
        // mean "read to the end", whereas any other size larger than the data, like the 96000 in
        // the refusal test, counts as truncation.
        const auto data = handMadeWav (1, 48000, 16, 2, sizeField, 19200);
        dir.getChildFile ("streamed.wav").replaceWithData (data.getData(), data.getSize());
        const auto run = runTool ({ "--set", "bypass=on", path ("streamed.wav"), path ("out.wav") });
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_EQ (readOutput ("out.wav").getNumSamples(), 9600);
    }

    // A WAV named .flac is read as the WAV it is.
    const auto input = noise (1, 4800, 8);
    // writeInput produces WAV data under any name, so only the content can tell the tool what this
    // is.
    writeInput ("really-a-wav.flac", input);
    const auto run = runTool ({ "--set", "bypass=on", path ("really-a-wav.flac"), path ("out.wav") });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_EQ (maxDifference (readOutput ("out.wav"), 0, input, 0, 0, input.getNumSamples()), 0.0f);
}

TEST_F (RenderTool, AStoppedRunRemovesItsTemporaryFileAndLeavesTheOutputAlone)
{
    const auto in = writeInput ("in.wav", noise (1, 4800));
    // The old output need not be audio: it only has to be recognisable, to show that nothing
    // replaces it before a render is complete.
    dir.getChildFile ("out.wav").replaceWithText ("the last good render");
    const int entries = filesInDir();

    for (const int signalNumber : { SIGINT, SIGTERM, SIGHUP })
    {
        SCOPED_TRACE (signalNumber);
        // The hook makes the tool signal itself once the temporary file has taken its first bytes.
        setenv ("BRIMOLUSK_RENDER_TEST_SIGNAL_WHILE_WRITING", juce::String (signalNumber).toRawUTF8(), 1);
        // The child inherits this process's environment, which is how the signal number reaches
        // it. A state file is asked for as well, so that the entry count also shows it is not
        // written ahead of the audio.
        const auto run = runTool ({ "--save-state", path ("saved.state"), in, path ("out.wav") });
        // runTool has returned by now, so the child is done with the variable. Left set, it would
        // be inherited by every later run in this process.
        unsetenv ("BRIMOLUSK_RENDER_TEST_SIGNAL_WHILE_WRITING");

        EXPECT_FALSE (run.output.contains ("rendered:")) << run.output; // ended by the signal
        EXPECT_EQ (filesInDir(), entries) << "a temporary file or the state was left behind";
        EXPECT_EQ (dir.getChildFile ("out.wav").loadFileAsString(), "the last good render");
    }
}

// Covers the plain and the ARA path, each with and without the wide pair.
TEST_F (RenderTool, HugeInputLevelsGiveAFiniteOutputOnEveryPath)
{
    // The noise supplies only the signs. At 3.0e38 a sample is still a finite float, but the sum
    // of two is 6.0e38, over the limit of about 3.4e38, so even a simple mix of two such values
    // becomes infinite unless it is guarded.
    auto input = noise (1, 24000, 4);
    for (int i = 0; i < input.getNumSamples(); ++i)
        input.setSample (0, i, input.getSample (0, i) > 0 ? 3.0e38f : -3.0e38f);
    const auto in = writeInput ("loud.wav", input);

    for (const auto& arguments : { juce::StringArray { in, path ("out.wav") },
                                   juce::StringArray { "--set", "wide=on", in, path ("out.wav") },
                                   juce::StringArray { "--ara", in, path ("out.wav") },
                                   juce::StringArray { "--ara", "--set", "wide=on", in, path ("out.wav") } })
    {
        // Each run writes over the out.wav of the one before, so the exit code is asserted first;
        // otherwise the samples checked could be those of an earlier path.
        const auto run = runTool (arguments);
        ASSERT_EQ (run.exitCode, 0) << run.output;
        const auto out = readOutput ("out.wav");
        for (int c = 0; c < out.getNumChannels(); ++c)
            for (int i = 0; i < out.getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (out.getSample (c, i))) << arguments.joinIntoString (" ") << " at " << i;
    }
}

TEST (RenderToolOutput, WritesTheSamplesInPiecesAStreamCanTake)
{
    // The kernel takes at most about 2 GiB per write; this stream takes at most 1 MiB.
    struct SmallWrites : juce::MemoryOutputStream
    {
        // Refuses an oversized block instead of taking part of it, so a writer that hands over
        // everything at once gets a failure.
        bool write (const void* data, size_t numBytes) override
        {
            return numBytes <= (1 << 20) && juce::MemoryOutputStream::write (data, numBytes);
        }
    };
    // 2 channels * 400000 samples * 4 bytes = 3200000 bytes, which needs at least four writes of
    // 1048576 bytes or less.
    const auto samples = noise (2, 400000, 7); // 3.2 MB of sample data
    SmallWrites stream;
    ASSERT_EQ (tarnqv::render::writeFloatWav (stream, samples, 48000), "");

    juce::WavAudioFormat wav;
    // The input stream refers to the bytes inside stream without copying them, so stream has to
    // outlive the reader. The order of declaration takes care of that.
    std::unique_ptr<juce::AudioFormatReader> reader (
        wav.createReaderFor (new juce::MemoryInputStream (stream.getData(), stream.getDataSize(), false), true));
    ASSERT_NE (reader, nullptr);
    ASSERT_EQ (reader->lengthInSamples, samples.getNumSamples());
    juce::AudioBuffer<float> back (2, samples.getNumSamples());
    reader->read (&back, 0, back.getNumSamples(), 0, true, true);
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ (maxDifference (back, c, samples, c, 0, samples.getNumSamples()), 0.0f);
}

// Bypassed audio still passes through the plug-in's delay, so an exact match shows that the tool
// removed the right number of samples at the start and rendered far enough past the end.
TEST_F (RenderTool, CompensatesTheLatencySoBypassGivesTheInputBack)
{
    struct Case { const char* layout; int inputChannels; int block; };
    // None of the block sizes divides 30011, so each run ends on a partial block: 58 blocks of 512
    // leave 315 samples, 300 of 100 leave 11, and 7 of 4096 leave 1339.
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
        // A mono input must appear on both output sides: for channel 1 the index is min(1, 0) = 0,
        // while a stereo input gives min(1, 1) = 1.
        for (int ch = 0; ch < out.getNumChannels(); ++ch)
            EXPECT_EQ (maxDifference (out, ch, input, juce::jmin (ch, c.inputChannels - 1), 0, out.getNumSamples()), 0.0f);
    }
}

// The region is expected at its offset exactly, with silence before it and a reported latency of
// 0.
TEST_F (RenderTool, AraPathPlacesTheRegionAndNeedsNoCompensation)
{
    const auto input = noise (1, 30000, 9);
    const auto in = writeInput ("in.wav", input);

    // "ELECTRIC DI" at intensity 0 gives the dry signal; bypass the source itself.
    struct Case { const char* offset; int offsetSamples; const char* setting; float tolerance; };
    // Offsets are given in seconds and checked in samples at 48 kHz: 0.5 s is 24000 and 0.25 s is
    // 12000. Bypass has to match to the bit, while intensity 0 is allowed a small rounding
    // difference.
    for (const auto& c : { Case { nullptr, 0, "bypass=on", 0.0f }, Case { "0.5", 24000, "bypass=on", 0.0f },
                           Case { nullptr, 0, "intensity=0", 1.0e-5f }, Case { "0.25", 12000, "intensity=0", 1.0e-5f } })
    {
        SCOPED_TRACE (juce::String (c.setting) + " at " + (c.offset != nullptr ? c.offset : "0"));
        juce::StringArray arguments { "--ara", "--set", c.setting };
        // Without an offset the option is left out altogether, which tests the default rather than
        // an explicit 0.
        if (c.offset != nullptr)
            arguments.addArray ({ "--ara-offset", c.offset });
        arguments.addArray ({ in, path ("out.wav") });

        const auto run = runTool (arguments);
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_EQ (latencyIn (run.output), 0) << run.output;

        const auto out = readOutput ("out.wav");
        // With an offset of 0.5 s this is 24000 + 30000 = 54000 samples. The offset lengthens the
        // file and cuts nothing off the region.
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
    // The latency of the default mode at 48 kHz, about 0.27 s. The demo test expects the same
    // number for ELECTRIC DI, so a change of the engine's delay has to be made in both places.
    EXPECT_EQ (latency, 12778) << run.output;
    const auto raw = readOutput ("raw.wav");
    // Nothing is trimmed here: 20000 samples of input and 12778 of latency give 32778, with
    // silence first and the input after it.
    ASSERT_EQ (raw.getNumSamples(), input.getNumSamples() + latency);
    EXPECT_EQ (raw.getMagnitude (0, latency), 0.0f);
    // Reads channel 1, so the comparison also shows that the mono input reaches the right side of
    // the default layout.
    EXPECT_EQ (maxDifference (slice (raw, latency, input.getNumSamples()), 1, input, 0, 0, input.getNumSamples()), 0.0f);
}

TEST_F (RenderTool, SavesAndRestoresTheState)
{
    const auto in = writeInput ("in.wav", noise (1, 4800));
    auto run = runTool ({ "--set", "mode=UNIVERSAL", "--set", "vocal_renderer=UNI B", "--set", "timing=-35",
                          "--save-state", path ("saved.state"), in, path ("a.wav") });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    // This latency belongs to UNI B and differs from the 12778 of the default mode, so the number
    // alone tells which engine ran.
    EXPECT_EQ (latencyIn (run.output), 13328);

    juce::MemoryBlock state;
    ASSERT_TRUE (dir.getChildFile ("saved.state").loadFileAsData (state));
    // Loads the file straight into a processor, which shows that it is a state the plug-in itself
    // can restore and not just one the tool understands.
    TarnDoublerAudioProcessor restored;
    restored.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (rawValue (restored, "timing"), -35.0f);
    EXPECT_EQ (rawValue (restored, "vocal_renderer"), 1.0f);

    // The restored state comes first; --set values go on top of it.
    run = runTool ({ "--state", path ("saved.state"), "--set", "timing=20", in, path ("b.wav") });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    // The second command line names no mode, so the unchanged 13328 can only come from the
    // restored state, while timing shows the newer 20 in place of -35.
    EXPECT_EQ (latencyIn (run.output), 13328);
    EXPECT_TRUE (run.output.contains ("timing=20%")) << run.output;
    EXPECT_TRUE (run.output.contains ("vocal_renderer=UNI B")) << run.output;
}

TEST_F (RenderTool, RealtimeRenderIsPacedAndComplete)
{
    const auto input = noise (1, 24000, 2);
    const auto in = writeInput ("in.wav", input);
    // The measured time includes starting the process, so only a lower bound makes sense. 24000 +
    // 12778 samples last 0.766 s at 48 kHz, and the 700 ms limit leaves some room below that.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    const auto run = runTool ({ "--realtime", "--set", "bypass=on", in, path ("out.wav") });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    // 0.5 s of input plus one latency (0.27 s) of tail, handed over at real time.
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - start, 700.0);
    // Only the presence of the count is checked, because its value can depend on how busy the
    // machine is.
    EXPECT_TRUE (run.output.contains ("dropouts: ")) << run.output;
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
    // The dry signal is taken out of all three renders, leaving the doubles alone to be compared.
    const juce::StringArray wetOnly { "--set", "wet_only=on" };
    auto wideArgs = wetOnly;
    // At full width and full level each side carries one double at unity gain, with nothing of the
    // other mixed in. Any lower value would scale or blend them and the exact comparison below
    // would fail.
    wideArgs.addArray ({ "--set", "wide=on", "--set", "width=100", "--set", "wide_level=100", in, path ("wide.wav") });
    auto leftArgs = wetOnly;
    leftArgs.addArray ({ "--layout", "mono", "--set", "variation=DEFAULT", in, path ("left.wav") });
    auto rightArgs = wetOnly;
    rightArgs.addArray ({ "--layout", "mono", "--set", "variation=VAR_1", in, path ("right.wav") });
    std::vector<juce::String> onsetsKept;
    // The order of this list fixes the indices used below: 0 is the wide render, 1 the left and 2
    // the right.
    for (const auto& args : { wideArgs, leftArgs, rightArgs })
    {
        const auto run = runTool (args);
        ASSERT_EQ (run.exitCode, 0);
        onsetsKept.push_back (run.output.fromFirstOccurrenceOf ("onsets kept: ", false, false).upToFirstOccurrenceOf ("\n", false, false));
    }
    // The summary reports the pair's renderers, which kept the onsets of the two mono renders.
    EXPECT_EQ (onsetsKept[0], onsetsKept[1] + " (wide left), " + onsetsKept[2] + " (wide right)");
    // Guards the comparison above, which would also hold if no render had found an onset.
    EXPECT_GT (onsetsKept[1].getIntValue(), 0);

    const auto wide = readOutput ("wide.wav"), left = readOutput ("left.wav"), right = readOutput ("right.wav");
    EXPECT_EQ (maxDifference (wide, 0, left, 0, 0, left.getNumSamples()), 0.0f);
    EXPECT_EQ (maxDifference (wide, 1, right, 0, 0, right.getNumSamples()), 0.0f);
    // If the two doubles were alike, the matches above could not tell the left side from the
    // right.
    EXPECT_GT (maxDifference (left, 0, right, 0, 0, right.getNumSamples()), 1.0e-3f);
}

// The demo directory does not exist yet, so the tool has to create it along with the phrase and
// the renders.
TEST_F (RenderTool, DemoWritesThePhraseAndItsThreeRenders)
{
    const auto run = runTool ({ "--demo", dir.getChildFile ("demo").getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    // Captions are padded to 12 columns: "UNI A" gets 7 spaces, then " latency: 17296 samples". A
    // change in the layout of the summary breaks this text match.
    for (auto [caption, latency] : { std::pair { "ELECTRIC DI", 12778 }, std::pair { "UNI A", 17296 }, std::pair { "UNI B", 13328 } })
        EXPECT_TRUE (run.output.contains (juce::String (caption).paddedRight (' ', 12) + " latency: " + juce::String (latency) + " samples"))
            << run.output;
    // Each render reports how many onsets its engine kept: about one per note or strum of the
    // phrase (14, the electric model skipping its first), none for the ripple of a ringing string.
    for (const auto& line : juce::StringArray::fromLines (run.output))
    {
        // Picks out the render lines of the summary. The checks above have already looked for one
        // per caption, so a summary with no such lines does not go unnoticed.
        if (! line.contains (" latency: "))
            continue;
        const int kept = line.fromFirstOccurrenceOf ("onsets kept: ", false, false).getIntValue();
        EXPECT_GE (kept, 12) << line;
        EXPECT_LE (kept, 16) << line;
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
        // As long as the phrase, so the latency has been taken out of the demo renders as well.
        EXPECT_EQ (render.getNumSamples(), 8 * 48000) << name;
        // Each side is checked separately, so a render with one silent channel fails.
        for (int c = 0; c < 2; ++c)
            EXPECT_GT (render.getRMSLevel (c, 0, render.getNumSamples()), 0.01f) << name;
    }
}
} // namespace

// brimolusk-render: renders audio files through the BRIMOLUSK processor as a host does.
// The main thread is the message thread (it only dispatches messages); a session thread reads
// the files, drives the processor and writes the results.

#include "render/AudioFiles.h"
#include "render/CommandLine.h"
#include "render/DemoPhrase.h"
#include "render/OfflineRender.h"
#include "render/SafeFiles.h"
#include "processor/SavedState.h"

#include <cstdio>
#include <iostream>
#include <thread>
#include <unistd.h>

namespace
{
using namespace tarnqv::render;

/** A progress bar on standard error, shown only on a terminal and only once a render has taken
    more than a second. Thread: the session thread. */
class ProgressBar
{
public:
    // Cheap to call as often as the renderer likes: after the first second it draws at most once
    // every 100 ms.
    void update (double fraction)
    {
        const double now = juce::Time::getMillisecondCounterHiRes();
        if (! onTerminal || now - startMs < 1000.0 || now - lastDrawMs < 100.0)
            return;
        lastDrawMs = now;
        const int width = 40;
        // The clamp keeps both string lengths from going negative if the fraction strays outside 0
        // to 1. A fraction of 0.5 gives 20 marks and 20 dashes.
        const int filled = juce::jlimit (0, width, (int) (fraction * width));
        std::cerr << "\rrendering [" << std::string ((size_t) filled, '#') << std::string ((size_t) (width - filled), '-')
                  << "] " << juce::String ((int) (fraction * 100.0)).paddedLeft (' ', 3) << "%" << std::flush;
        drawn = true;
    }

    ~ProgressBar()
    {
        // The 60 blanks cover the whole bar, which is 57 characters wide: 11 for the opening text,
        // 40 for the bar, 2 for its end and 4 for the percentage. A wider bar needs more blanks.
        if (drawn)
            std::cerr << '\r' << std::string (60, ' ') << '\r' << std::flush;
    }

private:
    const bool onTerminal = isatty (fileno (stderr)) != 0;
    const double startMs = juce::Time::getMillisecondCounterHiRes();
    double lastDrawMs = 0.0;
    bool drawn = false;
};

// Returns the code it was given, so a caller can print and leave in one statement: return fail
// (...).
int fail (int code, const juce::String& message)
{
    std::cerr << "brimolusk-render: " << message << '\n';
    return code;
}

int fail (const FileProblem& problem) { return fail (problem.exitCode, problem.message); }

juce::String channelsText (int channels) { return channels == 1 ? "mono" : channels == 2 ? "stereo" : juce::String (channels) + " channels"; }

// Gives an empty string when there is no region, so the report simply lacks the line. At 48000 Hz
// a region starting at sample 24000 reads as 0.500 s.
juce::String araText (const RenderOutcome& outcome, double sampleRate)
{
    const auto region = outcome.araRegionSamples;
    if (region.isEmpty())
        return {};
    return "ara:      one region from " + juce::String ((double) region.getStart() / sampleRate, 3) + " s to "
         + juce::String ((double) region.getEnd() / sampleRate, 3) + " s (samples " + juce::String (region.getStart())
         + " to " + juce::String (region.getEnd()) + ")\n";
}

juce::String onsetsText (const RenderOutcome& outcome)
{
    // With wide on, the wide pair renders and the main renderer sits idle.
    if (const auto& wide = outcome.wideOnsetsKept)
        return juce::String ((*wide)[0]) + " (wide left), " + juce::String ((*wide)[1]) + " (wide right)";
    return outcome.onsetsKept ? juce::String (*outcome.onsetsKept) : juce::String ("none (no main renderer)");
}

// Builds the job from the options and runs it before returning. The job borrows the input buffer
// and the state by pointer, so both must outlive this call; a null state means there is none to
// restore. The settings come separately from the options because a demo run adds its own to them.
RenderOutcome render (const ToolOptions& options, const juce::AudioBuffer<float>& input, double sampleRate,
                      ChannelLayout layout, const juce::MemoryBlock* state, std::vector<ParameterSetting> settings)
{
    ProgressBar bar;
    RenderJob job;
    job.input = &input;
    job.sampleRate = sampleRate;
    job.layout = layout;
    job.blockSize = options.blockSize;
    job.realtime = options.realtime;
    job.keepLatency = options.keepLatency;
    job.ara = options.ara;
    job.araOffsetSeconds = options.araOffsetSeconds;
    job.stateToRestore = state;
    job.settings = std::move (settings);
    // Holds a reference to the local bar, so the job and its callback must not be kept beyond this
    // function.
    job.progress = [&bar] (double fraction) { bar.update (fraction); };
    return renderThroughProcessor (job);
}

// A file the run reads or writes, under the name the messages give it.
struct RunFile
{
    // More than a label: refuseUnsafeFiles compares it with "INPUT", "--state" and "--save-state",
    // so renaming one here means changing it there.
    juce::String role;
    juce::File file;
    bool written;
};

// "--state" has to stay ahead of "--save-state", since the exemption for that pair is tested in
// this order only.
std::vector<RunFile> filesOf (const ToolOptions& options)
{
    std::vector<RunFile> files { { "INPUT", options.input, false }, { "OUTPUT", options.output, true } };
    if (options.stateToRestore)
        files.push_back ({ "--state", *options.stateToRestore, false });
    if (options.stateToSave)
        files.push_back ({ "--save-state", *options.stateToSave, true });
    return files;
}

// No run may write over a file it reads or another file it writes, reached by whatever path, nor
// replace anything but a regular file. Restoring a state and saving it back to the same file is
// an update, and allowed.
FileProblem refuseUnsafeFiles (const std::vector<RunFile>& files)
{
    for (const auto& f : files)
    {
        // A file to be written is asked whether it may be replaced, a file to be read whether it
        // can be read. A bad INPUT exits with 3, any other file with 2.
        const auto why = f.written ? whyIrreplaceable (f.file, f.role) : whyUnreadable (f.file, f.role);
        if (why.isNotEmpty())
            return { f.role == "INPUT" ? ExitCode::badInput : ExitCode::usage, why };
    }

    // Looks at each pair once: with all four files that is six pairs, one of them exempt.
    for (size_t i = 0; i < files.size(); ++i)
        for (size_t j = i + 1; j < files.size(); ++j)
        {
            const auto& a = files[i];
            const auto& b = files[j];
            if (a.role == "--state" && b.role == "--save-state")
                continue;
            // The question is directional, so the written file goes first: for INPUT and OUTPUT it
            // is b that is written, and the arguments swap. Two files that are only read are
            // compared by identity.
            const bool same = a.written ? writeWouldReplace (a.file, b.file)
                            : b.written ? writeWouldReplace (b.file, a.file)
                                        : identityOf (a.file) == identityOf (b.file);
            if (same)
                return { ExitCode::usage, a.role + " " + a.file.getFullPathName() + " and " + b.role + " "
                                              + b.file.getFullPathName() + " are the same file" };
        }
    // An empty problem means that all is well; callers test it as a condition.
    return {};
}

// A saved state is about 400 bytes; anything far larger is not one.
constexpr juce::int64 maxStateFileBytes = 64 * 1024;

FileProblem readStateFile (const juce::File& file, juce::MemoryBlock& state)
{
    const auto path = file.getFullPathName();
    // Asked before loading, so that a huge file named by mistake is never read into memory.
    if (file.getSize() > maxStateFileBytes)
        return { ExitCode::usage, path + " is " + juce::String (file.getSize()) + " bytes, too large for a saved BRIMOLUSK state" };
    if (! file.loadFileAsData (state))
        return { ExitCode::usage, "cannot read the state file " + path };
    // The processor's own reading: the tool refuses exactly the states the processor would drop.
    if (state.getSize() > (size_t) maxStateFileBytes
        || tarnqv::doubler::SavedState::readParameterTree (state.getData(), (int) state.getSize()) == nullptr)
        return { ExitCode::usage, path + " is not a saved BRIMOLUSK state" };
    return {};
}

// Runs one file from start to end and returns the exit code. The checks on paths, state, input and
// layout all come before the render, and the render before the first write, so a refusal up to
// that point leaves no output behind. The report goes to standard output only once everything has
// been written.
int renderFile (const ToolOptions& options)
{
    const auto files = filesOf (options);
    if (const auto problem = refuseUnsafeFiles (files))
        return fail (problem);

    std::optional<juce::MemoryBlock> state;
    // emplace creates the empty block that readStateFile fills. Without --state the optional stays
    // empty and render gets a null pointer.
    if (options.stateToRestore)
        if (const auto problem = readStateFile (*options.stateToRestore, state.emplace()))
            return fail (problem);

    FileProblem problem;
    const auto input = readAudioFile (options.input, problem);
    if (problem)
        return fail (problem);

    const int inputChannels = input.samples.getNumChannels();
    // Without --layout a single channel is rendered mono to stereo and anything else as stereo.
    // The test below refuses only a stereo input for a layout with a mono input; a mono file with
    // "--layout stereo" goes on to the render.
    const auto layout = options.layout.value_or (inputChannels == 1 ? ChannelLayout::monoToStereo : ChannelLayout::stereo);
    if (inputChannels == 2 && inputChannelsOf (layout) == 1)
        return fail (ExitCode::usage, options.input.getFileName() + " is stereo; the " + nameOf (layout)
                                          + " layout takes a mono input (use --layout stereo)");

    const auto outcome = render (options, input.samples, input.sampleRate, layout, state ? &*state : nullptr, options.settings);
    // A refusal is put down to the options and exits with 2; running out of memory is a failed
    // render and exits with 1.
    if (outcome.refusal.isNotEmpty())
        return fail (ExitCode::usage, outcome.refusal);
    if (outcome.outOfMemory.isNotEmpty())
        return fail (ExitCode::renderFailed, outcome.outOfMemory);

    // The output first: a run that fails to write it leaves no state behind either.
    std::vector<juce::File> readFiles { options.input };
    if (options.stateToRestore)
        readFiles.push_back (*options.stateToRestore);
    if (const auto written = writeFloatWav (options.output, outcome.output, input.sampleRate, readFiles))
        return fail (written);
    if (options.stateToSave)
        if (const auto written = writeFileAtomically (*options.stateToSave, outcome.stateAfterSettings,
                                                      { options.input, options.output }))
            return fail (written);

    const double seconds = input.samples.getNumSamples() / input.sampleRate;
    // Taken from the samples the render reports, not from the input's length, and used for the
    // speed figure below: 10 s of audio rendered in 2 s reads "5.0x real time". The floor of
    // 1.0e-6 s there prevents a division by zero.
    const double renderedSeconds = (double) outcome.renderedSamples / input.sampleRate;
    std::cout << "input:    " << options.input.getFullPathName() << " (" << input.sampleRate << " Hz, "
              << channelsText (inputChannels) << ", " << input.samples.getNumSamples() << " samples, "
              << juce::String (seconds, 3) << " s)\n"
              << "layout:   " << nameOf (layout) << '\n'
              << "settings: " << outcome.parameters.joinIntoString (", ") << '\n'
              << "latency: " << outcome.latencySamples << " samples ("
              << juce::String (1000.0 * outcome.latencySamples / input.sampleRate, 1) << " ms), "
              << (options.ara ? "none in the ARA path" : options.keepLatency ? "kept in the output" : "compensated") << '\n'
              << "onsets kept: " << onsetsText (outcome) << '\n'
              << araText (outcome, input.sampleRate)
              << "output:   " << options.output.getFullPathName() << " (" << channelsText (outcome.output.getNumChannels())
              << ", 32-bit float WAV, " << outcome.output.getNumSamples() << " samples)\n"
              << "rendered: " << juce::String (outcome.renderSeconds, 2) << " s ("
              << juce::String (renderedSeconds / juce::jmax (outcome.renderSeconds, 1.0e-6), 1) << "x real time, "
              << (options.realtime ? "real-time" : "non-realtime") << ")\n";
    if (options.realtime)
        std::cout << "dropouts: " << outcome.dropouts << " ("
                  << juce::String (1000.0 * (double) outcome.droppedSamples / input.sampleRate, 1) << " ms silenced)\n";
    return ExitCode::ok;
}

// Writes the synthesised phrase and then one rendering of it for each entry in demos. The renders
// use the phrase in memory; the input file is written for the listener to compare with. A failure
// part of the way through returns at once and leaves the files written before it.
int renderDemo (const ToolOptions& options)
{
    const auto& directory = *options.demoDirectory;
    // An existing directory counts as success.
    if (! directory.createDirectory())
        return fail (ExitCode::renderFailed, "cannot create " + directory.getFullPathName());

    struct DemoMode { const char* caption; const char* file; const char* mode; const char* renderer; };
    // Each entry sets both mode and renderer, so no demo depends on a default for either.
    const DemoMode demos[] { { "ELECTRIC DI", "brimolusk-demo-electric-di.wav", "ELECTRIC DI", "UNI A" },
                             { "UNI A", "brimolusk-demo-uni-a.wav", "UNIVERSAL", "UNI A" },
                             { "UNI B", "brimolusk-demo-uni-b.wav", "UNIVERSAL", "UNI B" } };
    const auto inputFile = directory.getChildFile ("brimolusk-demo-input.wav");
    // All four names are checked before anything is written, so a file that may not be replaced
    // stops the run with none of them made. The entries are listed by index: a fourth demo has to
    // be added here as well.
    for (const auto& file : { inputFile, directory.getChildFile (demos[0].file), directory.getChildFile (demos[1].file),
                              directory.getChildFile (demos[2].file) })
        if (const auto why = whyIrreplaceable (file, "--demo"); why.isNotEmpty())
            return fail (ExitCode::usage, why);

    constexpr double sampleRate = 48000.0;
    const auto phrase = synthesiseDemoPhrase (sampleRate, 8.0);
    if (const auto written = writeFloatWav (inputFile, phrase, sampleRate))
        return fail (written);
    std::cout << "demo phrase: " << inputFile.getFullPathName() << " (8 s, mono, 48000 Hz)\n";

    for (const auto& demo : demos)
    {
        // A fresh copy for each demo, so the two entries added below do not pile up from one demo
        // to the next. They go behind the user's own --set values.
        auto settings = options.settings;
        settings.push_back ({ "vocal_renderer", demo.renderer });
        settings.push_back ({ "mode", demo.mode });

        const auto layout = options.layout.value_or (ChannelLayout::monoToStereo);
        const auto outcome = render (options, phrase, sampleRate, layout, nullptr, settings);
        if (outcome.refusal.isNotEmpty())
            return fail (ExitCode::usage, outcome.refusal);

        const auto file = directory.getChildFile (demo.file);
        if (const auto written = writeFloatWav (file, outcome.output, sampleRate, { inputFile }))
            return fail (written);
        std::cout << juce::String (demo.caption).paddedRight (' ', 12) << " latency: " << outcome.latencySamples
                  << " samples, onsets kept: " << onsetsText (outcome) << ", " << file.getFullPathName() << '\n';
    }
    return ExitCode::ok;
}
} // namespace

// Parses the arguments, then splits the work over two threads: the session thread does the run
// while this one dispatches messages until the session tells it to stop. Usage errors and --help
// return before the second thread or JUCE's message system is started.
int main (int argc, char* argv[])
{
    juce::StringArray arguments;
    // Starts at 1 because argv[0] is the program name, which parseCommandLine does not expect.
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    const auto parsed = parseCommandLine (arguments);
    if (const auto* error = std::get_if<UsageError> (&parsed))
    {
        std::cerr << "brimolusk-render: " << error->message << "\n(brimolusk-render --help lists the options)\n";
        return ExitCode::usage;
    }
    // A reference into parsed, which the session thread reads too; parsed must live until the
    // join.
    const auto& options = std::get<ToolOptions> (parsed);
    if (options.help)
    {
        std::cout << usageText();
        return ExitCode::ok;
    }

    // Before any other thread starts: the signal cleanup needs every thread to inherit its mask.
    installTemporaryFileCleanup();
    // Has no effect unless the variable is set and not empty.
    if (const auto hook = juce::SystemStats::getEnvironmentVariable ("BRIMOLUSK_RENDER_TEST_SIGNAL_WHILE_WRITING", {});
        hook.isNotEmpty())
        stopWhileWritingForTesting (hook.getIntValue());

    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    // Holds a failure until the session has stored its own result.
    int exitCode = ExitCode::renderFailed;
    std::thread session ([&]
    {
        exitCode = options.demoDirectory ? renderDemo (options) : renderFile (options);
        // Comes after the result is stored, as it releases the main thread from its dispatch loop.
        // Any new way out of this lambda has to reach this call, or the program never ends.
        juce::MessageManager::getInstance()->stopDispatchLoop();
    });
    juce::MessageManager::getInstance()->runDispatchLoop();
    // Needed before exitCode is read, as the join makes the session's write visible here. It also
    // keeps the locals captured by reference alive for as long as the session runs, and JUCE is
    // shut down only afterwards.
    session.join();
    return exitCode;
}

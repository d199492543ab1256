// brimolusk-render: renders audio files through the BRIMOLUSK processor as a host does.
// The main thread is the message thread (it only dispatches messages); a session thread reads
// the files, drives the processor and writes the results.

#include "render/AudioFiles.h"
#include "render/CommandLine.h"
#include "render/DemoPhrase.h"
#include "render/OfflineRender.h"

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
    void update (double fraction)
    {
        const double now = juce::Time::getMillisecondCounterHiRes();
        if (! onTerminal || now - startMs < 1000.0 || now - lastDrawMs < 100.0)
            return;
        lastDrawMs = now;
        const int width = 40;
        const int filled = juce::jlimit (0, width, (int) (fraction * width));
        std::cerr << "\rrendering [" << std::string ((size_t) filled, '#') << std::string ((size_t) (width - filled), '-')
                  << "] " << juce::String ((int) (fraction * 100.0)).paddedLeft (' ', 3) << "%" << std::flush;
        drawn = true;
    }

    ~ProgressBar()
    {
        if (drawn)
            std::cerr << '\r' << std::string (60, ' ') << '\r' << std::flush;
    }

private:
    const bool onTerminal = isatty (fileno (stderr)) != 0;
    const double startMs = juce::Time::getMillisecondCounterHiRes();
    double lastDrawMs = 0.0;
    bool drawn = false;
};

int fail (int code, const juce::String& message)
{
    std::cerr << "brimolusk-render: " << message << '\n';
    return code;
}

juce::String channelsText (int channels) { return channels == 1 ? "mono" : channels == 2 ? "stereo" : juce::String (channels) + " channels"; }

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
    job.progress = [&bar] (double fraction) { bar.update (fraction); };
    return renderThroughProcessor (job);
}

int renderFile (const ToolOptions& options)
{
    std::optional<juce::MemoryBlock> state;
    if (options.stateToRestore)
    {
        state.emplace();
        if (! options.stateToRestore->loadFileAsData (*state))
            return fail (ExitCode::usage, "cannot read the state file " + options.stateToRestore->getFullPathName());
        const auto xml = juce::AudioProcessor::getXmlFromBinary (state->getData(), (int) state->getSize());
        if (xml == nullptr || ! xml->hasTagName ("PARAMETERS"))
            return fail (ExitCode::usage, options.stateToRestore->getFullPathName() + " is not a saved BRIMOLUSK state");
    }

    juce::String error;
    const auto input = readAudioFile (options.input, error);
    if (error.isNotEmpty())
        return fail (ExitCode::badInput, error);

    const int inputChannels = input.samples.getNumChannels();
    const auto layout = options.layout.value_or (inputChannels == 1 ? ChannelLayout::monoToStereo : ChannelLayout::stereo);
    if (inputChannels == 2 && inputChannelsOf (layout) == 1)
        return fail (ExitCode::usage, options.input.getFileName() + " is stereo; the " + nameOf (layout)
                                          + " layout takes a mono input (use --layout stereo)");

    const auto outcome = render (options, input.samples, input.sampleRate, layout, state ? &*state : nullptr, options.settings);
    if (outcome.refusal.isNotEmpty())
        return fail (ExitCode::usage, outcome.refusal);

    if (options.stateToSave)
        if (error = writeFileAtomically (*options.stateToSave, outcome.stateAfterSettings); error.isNotEmpty())
            return fail (ExitCode::renderFailed, error);
    if (error = writeFloatWav (options.output, outcome.output, input.sampleRate); error.isNotEmpty())
        return fail (ExitCode::renderFailed, error);

    const double seconds = input.samples.getNumSamples() / input.sampleRate;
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
              << juce::String (seconds / juce::jmax (outcome.renderSeconds, 1.0e-6), 1) << "x real time, "
              << (options.realtime ? "real-time" : "non-realtime") << ")\n";
    return ExitCode::ok;
}

int renderDemo (const ToolOptions& options)
{
    const auto& directory = *options.demoDirectory;
    if (! directory.createDirectory())
        return fail (ExitCode::renderFailed, "cannot create " + directory.getFullPathName());

    constexpr double sampleRate = 48000.0;
    const auto phrase = synthesiseDemoPhrase (sampleRate, 8.0);
    const auto inputFile = directory.getChildFile ("brimolusk-demo-input.wav");
    if (const auto error = writeFloatWav (inputFile, phrase, sampleRate); error.isNotEmpty())
        return fail (ExitCode::renderFailed, error);
    std::cout << "demo phrase: " << inputFile.getFullPathName() << " (8 s, mono, 48000 Hz)\n";

    struct DemoMode { const char* caption; const char* file; const char* mode; const char* renderer; };
    for (const auto& demo : { DemoMode { "ELECTRIC DI", "brimolusk-demo-electric-di.wav", "ELECTRIC DI", "UNI A" },
                              DemoMode { "UNI A", "brimolusk-demo-uni-a.wav", "UNIVERSAL", "UNI A" },
                              DemoMode { "UNI B", "brimolusk-demo-uni-b.wav", "UNIVERSAL", "UNI B" } })
    {
        auto settings = options.settings;
        settings.push_back ({ "vocal_renderer", demo.renderer });
        settings.push_back ({ "mode", demo.mode });

        const auto layout = options.layout.value_or (ChannelLayout::monoToStereo);
        const auto outcome = render (options, phrase, sampleRate, layout, nullptr, settings);
        if (outcome.refusal.isNotEmpty())
            return fail (ExitCode::usage, outcome.refusal);

        const auto file = directory.getChildFile (demo.file);
        if (const auto error = writeFloatWav (file, outcome.output, sampleRate); error.isNotEmpty())
            return fail (ExitCode::renderFailed, error);
        std::cout << juce::String (demo.caption).paddedRight (' ', 12) << " latency: " << outcome.latencySamples
                  << " samples, onsets kept: " << onsetsText (outcome) << ", " << file.getFullPathName() << '\n';
    }
    return ExitCode::ok;
}
} // namespace

int main (int argc, char* argv[])
{
    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    const auto parsed = parseCommandLine (arguments);
    if (const auto* error = std::get_if<UsageError> (&parsed))
    {
        std::cerr << "brimolusk-render: " << error->message << "\n(brimolusk-render --help lists the options)\n";
        return ExitCode::usage;
    }
    const auto& options = std::get<ToolOptions> (parsed);
    if (options.help)
    {
        std::cout << usageText();
        return ExitCode::ok;
    }

    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    int exitCode = ExitCode::renderFailed;
    std::thread session ([&]
    {
        exitCode = options.demoDirectory ? renderDemo (options) : renderFile (options);
        juce::MessageManager::getInstance()->stopDispatchLoop();
    });
    juce::MessageManager::getInstance()->runDispatchLoop();
    session.join();
    return exitCode;
}

// Loads the built VST3 and LV2 bundles through JUCE's own plug-in hosting, as a host would, and
// checks what a host sees: the ten parameters, the latency, processed blocks and, in LV2, that a
// choice set through its scale points reaches the processor as the right item.
//
// Usage: brimolusk_bundle_host PATH/BRIMOLUSK.vst3 PATH/BRIMOLUSK.lv2
// Exit code 0 when every check passes.

#include <juce_audio_processors/juce_audio_processors.h>

#include <dlfcn.h>

#include <cmath>
#include <iostream>

namespace
{
const char* const expectedNames[] { "Mode", "Wide", "Wet Only", "Bypass", "Universal Renderer",
                                    "Variation", "Intensity", "Timing", "Width", "Wide Level" };
const char* const namesInOrder[] { "Mode",  "Variation",  "Intensity", "Timing", "Width",
                                   "Wide", "Wide Level", "Wet Only",  "Bypass", "Universal Renderer" };

// "ELECTRIC DI" prepared at 48000 Hz with 512-sample blocks.
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int expectedLatency = 12778;

int failures = 0;

void check (bool ok, const juce::String& format, const juce::String& what)
{
    std::cout << (ok ? "  ok    " : "  FAIL  ") << format << ": " << what << '\n';
    if (! ok)
        ++failures;
}

/** The processor's own saved state inside an LV2 instance's state, which carries it as one
    base64 string of JUCE's MemoryBlock encoding. */
std::unique_ptr<juce::XmlElement> processorStateOf (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock lv2State;
    plugin.getStateInformation (lv2State);
    const auto text = lv2State.toString();
    for (int quote = text.indexOfChar ('"'); quote >= 0;)
    {
        const int close = text.indexOfChar (quote + 1, '"');
        if (close < 0)
            break;
        juce::MemoryBlock block;
        if (block.fromBase64Encoding (text.substring (quote + 1, close)))
            if (auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize()))
                return xml;
        quote = text.indexOfChar (close + 1, '"');
    }
    return {};
}

/** Each item of each choice, chosen as a host's generic controls do (the item's scale point),
    reaches the processor as that item's index. */
void checkChoicesReachTheProcessor (juce::AudioPluginInstance& plugin, const juce::String& format)
{
    juce::AudioBuffer<float> buffer (juce::jmax (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels()),
                                     blockSize);
    juce::MidiBuffer midi;
    for (auto* p : plugin.getParameters())
    {
        const auto items = p->getAllValueStrings();
        auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (p);
        if (hosted == nullptr || p->isBoolean() || items.size() < 2)
            continue;
        // The LV2 property's URI ends in the processor's parameter id.
        const auto id = hosted->getParameterID().fromLastOccurrenceOf (":", false, false);
        juce::StringArray reached;
        for (int index = 0; index < items.size(); ++index)
        {
            p->setValueNotifyingHost (p->getValueForText (items[index]));
            buffer.clear();
            plugin.processBlock (buffer, midi);  // the value travels to the plug-in with the block
            const auto state = processorStateOf (plugin);
            const auto* param = state != nullptr ? state->getChildByAttribute ("id", id) : nullptr;
            const int value = param != nullptr ? juce::roundToInt (param->getDoubleAttribute ("value", -1.0)) : -1;
            if (value != index)
                reached.add ("item " + juce::String (index) + " (\"" + items[index] + "\") reached it as "
                             + (value < 0 ? juce::String ("nothing readable") : "item " + juce::String (value)));
        }
        check (reached.isEmpty(), format, "each item of \"" + p->getName (100) + "\" reaches the processor"
                                               + (reached.isEmpty() ? juce::String() : ": " + reached.joinIntoString (", ")));
    }
}

void checkInstance (juce::AudioPluginInstance& plugin, const juce::String& format, bool namesKeepOrder)
{
    // The wrappers add a host bypass of their own after the ten (the processor declares none), and
    // the host's bypass calls the processor's processBlockBypassed.
    const auto& params = plugin.getParameters();
    check (params.size() == 11, format, "10 parameters and the wrapper's bypass (got " + juce::String (params.size()) + ")");

    juce::StringArray names;
    for (auto* p : params)
        names.add (p->getName (100));
    for (auto* name : expectedNames)
        check (names.contains (name), format, juce::String ("parameter \"") + name + "\"");
    if (namesKeepOrder)
        check (juce::StringArray (names.begin(), juce::jmin (10, names.size())) == juce::StringArray (namesInOrder, 10),
               format, "parameters in order: " + names.joinIntoString (", "));

    plugin.setNonRealtime (true);
    plugin.prepareToPlay (sampleRate, blockSize);

    // A latency change reaches the host through the message thread.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);

    juce::AudioBuffer<float> buffer (juce::jmax (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels()),
                                     blockSize);
    juce::MidiBuffer midi;
    bool finite = true;
    float peak = 0.0f;
    for (int block = 0; block < 40; ++block)
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (c, i, 0.5f * (float) std::sin (0.05 * (block * blockSize + i)));
        plugin.processBlock (buffer, midi);
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < blockSize; ++i)
            {
                finite = finite && std::isfinite (buffer.getSample (c, i));
                if (block * blockSize + i >= expectedLatency + 100)
                    peak = std::max (peak, std::abs (buffer.getSample (c, i)));
            }
    }

    check (plugin.getLatencySamples() == expectedLatency,
           format, "latency " + juce::String (plugin.getLatencySamples()) + " samples");
    check (finite, format, "processed blocks are finite");
    check (peak > 0.01f, format, "signal after the latency (peak " + juce::String (peak) + ")");
    if (format == "LV2")
        checkChoicesReachTheProcessor (plugin, format);
    plugin.releaseResources();
}

std::unique_ptr<juce::AudioPluginInstance> load (juce::AudioPluginFormat& format, const juce::String& identifier)
{
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, identifier);
    if (found.isEmpty())
    {
        check (false, format.getName(), "no plug-in found in " + identifier);
        return {};
    }

    juce::String error;
    auto instance = format.createInstanceFromDescription (*found[0], sampleRate, blockSize, error);
    check (instance != nullptr, format.getName(), "instance of \"" + found[0]->name + "\" " + error);
    if (instance != nullptr)
    {
        check (instance->getName() == "BRIMOLUSK", format.getName(), "name " + instance->getName());
        check (found[0]->manufacturerName == "TarnQV", format.getName(), "maker " + found[0]->manufacturerName);
        // LV2 descriptions carry no version.
        if (found[0]->version.isNotEmpty())
            check (found[0]->version == "1.2.1", format.getName(), "version " + found[0]->version);
    }
    return instance;
}

/** Loads both bundles through JUCE's hosting, checks them, and lets them go again. */
void checkBundles (const juce::File& vst3Bundle, const juce::File& lv2Bundle)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    {
        juce::VST3PluginFormat vst3;
        if (auto plugin = load (vst3, vst3Bundle.getFullPathName()))
            checkInstance (*plugin, vst3.getName(), true);
    }
    {
        juce::LV2PluginFormat lv2;
        const auto uris = lv2.searchPathsForPlugins (juce::FileSearchPath (lv2Bundle.getParentDirectory().getFullPathName()),
                                                     false, false);
        // The search also lists the system's own LV2 plug-ins.
        juce::String uri;
        for (const auto& candidate : uris)
            if (candidate.containsIgnoreCase ("brimolusk"))
                uri = candidate;
        check (uri.isNotEmpty(), lv2.getName(), "the bundle's plug-in URI: " + uri);
        // LV2 hosts list parameters by their own order of ports, so only the names are compared.
        if (uri.isNotEmpty())
            if (auto plugin = load (lv2, uri))
                checkInstance (*plugin, lv2.getName(), false);
    }
}

bool isMapped (const juce::String& library)
{
    void* handle = dlopen (library.toRawUTF8(), RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr)
        dlclose (handle);
    return handle != nullptr;
}
} // namespace

int main (int argc, char* argv[])
{
    if (argc != 3)
    {
        std::cerr << "usage: brimolusk_bundle_host BRIMOLUSK.vst3 BRIMOLUSK.lv2\n";
        return 2;
    }

    const juce::File vst3Bundle (argv[1]), lv2Bundle (argv[2]);
    checkBundles (vst3Bundle, lv2Bundle);

    // Once the hosts have let go of them, the bundles are unmapped, while the FFTW libraries they
    // brought in stay (FFTW's planner holds hooks into libfftw3f_threads and its own state).
    for (const auto& [format, library] : { std::pair { "VST3", vst3Bundle.getChildFile ("Contents/x86_64-linux/BRIMOLUSK.so") },
                                           std::pair { "LV2", lv2Bundle.getChildFile ("libBRIMOLUSK.so") } })
        check (! isMapped (library.getFullPathName()), format, "unloaded after use");
    for (const char* fftw : { "libfftw3f.so.3", "libfftw3f_threads.so.3" })
        check (isMapped (fftw), "FFTW", juce::String (fftw) + " stays loaded");

    std::cout << (failures == 0 ? "all checks passed\n" : "checks failed\n");
    return failures == 0 ? 0 : 1;
}

// What an open editor costs on each 20 Hz refresh: the refresh itself and a paint of the whole
// component tree into a window-sized image, the way a host window paints the editor. With the
// paint cache on (the editor's default) the window is painted from the editor's buffered image;
// with it off, the editor and every control paint from scratch, as every refresh did before.
// Thread CPU time of this (the message) thread; median and 10th-90th percentiles over 400
// refreshes per case, the two cases interleaved in one run. Idle: nothing changes between
// refreshes. Knob moving: the intensity parameter changes before every refresh (automation).
// With --tsv: one line per window size, "<w>x<h><TAB>paint_ms", idle, with the cache on (with
// --uncached: off).

#include "BenchClock.h"
#include "editor/PluginEditor.h"
#include "processor/PluginProcessor.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
constexpr int rounds = 8, refreshesPerRound = 50;

using tarnqv::bench::threadCpuMs;

struct Figures
{
    double median, low, high; // ms: median, 10th and 90th percentiles
};

Figures summarise (std::vector<double> ms)
{
    std::sort (ms.begin(), ms.end());
    const auto at = [&ms] (double q) { return ms[(size_t) (q * (double) (ms.size() - 1))]; };
    return { at (0.5), at (0.1), at (0.9) };
}

/*  An editor opened at a given size inside a stand-in for the host's window.

    Thread: message thread only. */
struct OpenEditor
{
    OpenEditor (int width, int height)
    {
        processor.prepareToPlay (48000.0, 512);
        editor.reset (dynamic_cast<TarnDoublerAudioProcessorEditor*> (processor.createEditor()));
        editor->stopTimer(); // the benchmark drives the refresh
        editor->setSize (width, height);
        window.setSize (width, height);
        window.addAndMakeVisible (*editor);
        intensity = processor.parameters.getParameter ("intensity");
    }

    ~OpenEditor()
    {
        window.removeChildComponent (editor.get());
        editor.reset();
        processor.releaseResources();
    }

    // One refresh and a paint of the window, in thread CPU milliseconds.
    double refreshAndPaint (juce::Image& target, int step, bool knobMoving)
    {
        const double began = threadCpuMs();
        if (knobMoving)
            intensity->setValueNotifyingHost ((float) (40 + step % 20) / 100.0f);
        editor->timerCallback();
        {
            juce::Graphics g (target);
            window.paintEntireComponent (g, true);
        }
        return threadCpuMs() - began;
    }

    TarnDoublerAudioProcessor processor;
    std::unique_ptr<TarnDoublerAudioProcessorEditor> editor;
    juce::Component window;
    juce::RangedAudioParameter* intensity = nullptr;
};

struct SizeFigures
{
    Figures cachedIdle, uncachedIdle, cachedMoving, uncachedMoving;
};

SizeFigures measure (int width, int height)
{
    OpenEditor open (width, height);
    juce::Image target (juce::Image::RGB, width, height, true); // a window's image has no alpha

    // Past the host-layout decision of the 20th refresh, which adds the corner resizer.
    for (int i = 0; i < 25; ++i)
        open.refreshAndPaint (target, i, false);

    std::vector<double> samples[2][2]; // [cached][knobMoving]
    for (int round = 0; round < rounds; ++round)
        for (bool knobMoving : { false, true })
            for (bool cached : { true, false })
            {
                open.editor->setPaintCacheEnabled (cached);
                open.refreshAndPaint (target, 0, knobMoving); // fills the buffered image again
                for (int i = 0; i < refreshesPerRound; ++i)
                    samples[cached][knobMoving].push_back (open.refreshAndPaint (target, i + 1, knobMoving));
            }

    return { summarise (samples[1][0]), summarise (samples[0][0]), summarise (samples[1][1]), summarise (samples[0][1]) };
}

juce::String show (Figures f)
{
    return juce::String (f.median, 3) + " (" + juce::String (f.low, 3) + "-" + juce::String (f.high, 3) + ")";
}
} // namespace

int main (int argc, char** argv)
{
    bool tsv = false, uncached = false;
    for (int i = 1; i < argc; ++i)
    {
        tsv = tsv || std::strcmp (argv[i], "--tsv") == 0;
        uncached = uncached || std::strcmp (argv[i], "--uncached") == 0;
    }

    const juce::ScopedJuceInitialiser_GUI juceInitialiser;

    if (! tsv)
        std::printf ("one refresh and a paint of the whole window, thread CPU ms, median (p10-p90) of %d\n"
                     "%-10s %-24s %-24s %-7s %-24s %s\n",
                     rounds * refreshesPerRound, "size", "idle, cached", "idle, from scratch", "ratio",
                     "knob moving, cached", "knob moving, from scratch");

    const std::pair<int, int> sizes[] = { { 1000, 600 }, { 1500, 900 } };
    for (const auto& [width, height] : sizes)
    {
        const auto figures = measure (width, height);
        const auto name = juce::String (width) + "x" + juce::String (height);
        if (tsv)
        {
            std::printf ("%s\t%.3f\n", name.toRawUTF8(),
                         uncached ? figures.uncachedIdle.median : figures.cachedIdle.median);
            continue;
        }
        std::printf ("%-10s %-24s %-24s %-7s %-24s %s\n", name.toRawUTF8(), show (figures.cachedIdle).toRawUTF8(),
                     show (figures.uncachedIdle).toRawUTF8(),
                     (juce::String (figures.uncachedIdle.median / figures.cachedIdle.median, 1) + "x").toRawUTF8(),
                     show (figures.cachedMoving).toRawUTF8(), show (figures.uncachedMoving).toRawUTF8());
    }
    return 0;
}

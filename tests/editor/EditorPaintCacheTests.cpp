/*
 * Checks that the editor's buffered painting shows the same pixels as drawing everything afresh.
 * HostWindow produces both pictures, samePixels() compares them, and the first test repeats this
 * after each step of a script at several window sizes and scales. The second test checks the
 * opposite side: the buffered picture stays as it was until a refresh notices a change. The
 * editor's timer is stopped in both, so refreshes happen where the test calls timerCallback().
 */
#include "EditorHarness.h"

#include "editor/Palette.h"

#include <cstring>
#include <functional>

namespace
{
using tarnqv::test::EditorHarness;

/*  The editor inside a stand-in for the host's window. The window paints the editor the way a
    host window does, through the editor's buffered image; painting the editor itself goes past
    that image and draws it and every control from scratch.

    Thread: message thread only. */
class HostWindow
{
public:
    // The editor becomes a child of the window but stays owned by the harness, which must outlive
    // this object.
    explicit HostWindow (TarnDoublerAudioProcessorEditor& e) : editor (e) { window.addAndMakeVisible (editor); }
    ~HostWindow() { window.removeChildComponent (&editor); }

    juce::Image paintThroughTheCache (float scale)
    {
        // Follows the editor's current size at every paint; a window left smaller after a resize
        // would clip the picture and the sizes would differ.
        window.setSize (editor.getWidth(), editor.getHeight());
        return paint (window, scale);
    }

    juce::Image paintFromScratch (float scale) { return paint (editor, scale); }

private:
    // Into an image without alpha, as a window's, at the display's physical scale.
    static juce::Image paint (juce::Component& component, float scale)
    {
        // The image is measured in physical pixels, so 833 x 500 at scale 2 gives 1666 x 1000,
        // while the transform below lets the component go on drawing in its own units.
        juce::Image image (juce::Image::RGB, juce::roundToInt ((float) component.getWidth() * scale),
                           juce::roundToInt ((float) component.getHeight() * scale), true);
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        component.paintEntireComponent (g, true);
        return image;
    }

    TarnDoublerAudioProcessorEditor& editor;
    juce::Component window;
};

::testing::AssertionResult samePixels (const juce::Image& a, const juce::Image& b)
{
    // Equal sizes are a precondition for the loops below, which use the bounds of the first image
    // for both.
    if (a.getBounds() != b.getBounds())
        return ::testing::AssertionFailure() << "sizes differ";

    const juce::Image::BitmapData pixelsA (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData pixelsB (b, juce::Image::BitmapData::readOnly);
    int differing = 0;
    juce::Point<int> first;
    for (int y = 0; y < a.getHeight(); ++y)
    {
        // A quick test of the whole row; the slower comparison by pixel runs only for rows that
        // differ. The length is width times pixel stride, so padding at the end of a row is not
        // compared.
        if (std::memcmp (pixelsA.getLinePointer (y), pixelsB.getLinePointer (y), (size_t) (a.getWidth() * pixelsA.pixelStride)) == 0)
            continue;
        // The counter is raised only for a pixel that differs, because && stops before it
        // otherwise, and its old value of 0 marks the first one.
        for (int x = 0; x < a.getWidth(); ++x)
            if (pixelsA.getPixelColour (x, y) != pixelsB.getPixelColour (x, y) && differing++ == 0)
                first = { x, y };
    }
    if (differing == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << differing << " pixels differ, the first at (" << first.x << ", " << first.y
                                         << "): " << a.getPixelAt (first.x, first.y).toDisplayString (false) << " vs "
                                         << b.getPixelAt (first.x, first.y).toDisplayString (false);
}

// The bus layout is changed between release and a new prepare. Preparing here at 48000 also undoes
// the 44100 of the latency step when the script returns to stereo. A failed ASSERT leaves this
// function only, not the calling test.
void setInputChannels (TarnDoublerAudioProcessor& processor, int channels)
{
    processor.releaseResources();
    auto layout = processor.getBusesLayout();
    layout.getChannelSet (true, 0) = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    ASSERT_TRUE (processor.setBusesLayout (layout));
    processor.prepareToPlay (48000.0, 512);
}

TEST (EditorPaintCache, PaintsTheSamePixelsAsPaintingFromScratch)
{
    EditorHarness harness (false);
    harness.openEditorWithStandInAra();
    auto& editor = *harness.editor;
    editor.stopTimer(); // each step runs one refresh
    HostWindow host (editor);

    // Every value the editor paints, each changed by itself, then the skin; the script runs at
    // each window size and scale from where the previous one left off.
    struct Step
    {
        const char* what;
        std::function<void()> change;
    };
    // The order carries meaning: the side level is changed both before and after wide goes on, and
    // the renderer is changed once the mode is 1. Switching wide on with variation 0 also moves
    // the variation to 1. The knob repaint changes no value; it makes the buffered image redraw
    // just part of a control, which must join the rest without a trace.
    const Step steps[] = {
        { "intensity", [&] { harness.setParameter ("intensity", 37.0f); } },
        { "timing, tight", [&] { harness.setParameter ("timing", -35.0f); } },
        { "timing, loose", [&] { harness.setParameter ("timing", 64.0f); } },
        { "width", [&] { harness.setParameter ("width", 12.0f); } },
        { "side level, wide off", [&] { harness.setParameter ("wide_level", 80.0f); } },
        { "wide on", [&] { harness.setParameter ("wide", 1.0f); } },
        { "side level, wide on", [&] { harness.setParameter ("wide_level", 21.0f); } },
        { "variation", [&] { harness.setParameter ("variation", 3.0f); } },
        { "UNI A", [&] { harness.setParameter ("mode", 1.0f); } },
        { "UNI B", [&] { harness.setParameter ("vocal_renderer", 1.0f); } },
        { "mono input", [&] { setInputChannels (harness.processor, 1); } },
        { "latency at another rate", [&] { harness.processor.prepareToPlay (44100.0, 512); } },
        { "bound to ARA", [&] { harness.boundToAra = true; } },
        { "light skin", [&] { tarnqv::test::click (harness.button ("theme")); } },
        { "no longer bound to ARA", [&] { harness.boundToAra = false; } },
        { "stereo input", [&] { setInputChannels (harness.processor, 2); } },
        { "wide off", [&] { harness.setParameter ("wide", 0.0f); } },
        { "ELECTRIC DI", [&] { harness.setParameter ("mode", 0.0f); } },
        { "dark skin", [&] { tarnqv::test::click (harness.button ("theme")); } },
        { "a repaint through the middle of a knob",
          [&] { editor.repaint (harness.knob ("timing").getBounds().withTrimmedRight (40)); } },
        { "back to the defaults", [&] {
             // Puts the values back so that the next window size starts from the defaults; without
             // this, setting intensity to 37 again would change nothing there. Wide is already off
             // at this point, so variation 0 is not moved on to VAR 1.
             for (auto [id, value] : { std::pair { "intensity", 100.0f }, { "timing", 0.0f }, { "width", 100.0f },
                                       { "wide_level", 50.0f }, { "variation", 0.0f }, { "vocal_renderer", 0.0f } })
                 harness.setParameter (id, value);
         } },
    };

    struct Window { int width, height; float scale; };
    // Besides the 1000 x 600 design size, the list has smaller and larger windows, one with other
    // proportions (1234 x 777), and two at a physical scale of 2.
    for (auto [width, height, scale] : { Window { 1000, 600, 1.0f }, Window { 750, 450, 1.0f }, Window { 1234, 777, 1.0f },
                                         Window { 1500, 900, 1.0f }, Window { 1000, 600, 2.0f }, Window { 833, 500, 2.0f } })
    {
        const auto where = juce::String (width) + " x " + juce::String (height) + " at scale " + juce::String (scale);
        editor.setSize (width, height);
        editor.timerCallback();
        // Checked before the script starts, so a fault from resizing is not blamed on the first
        // step.
        ASSERT_TRUE (samePixels (host.paintThroughTheCache (scale), host.paintFromScratch (scale))) << "resized to " << where;

        for (const auto& step : steps)
        {
            step.change();
            // The refresh is what notices the change and marks the areas to repaint; without it
            // the buffered picture could rightly still show the old state.
            editor.timerCallback();
            ASSERT_TRUE (samePixels (host.paintThroughTheCache (scale), host.paintFromScratch (scale)))
                << step.what << ", " << where;
        }
    }

    // Off, the window shows the same.
    editor.setPaintCacheEnabled (false);
    // Moves intensity away from the 100 the script left, so there is something new to draw with
    // the cache disabled.
    harness.setParameter ("intensity", 55.0f);
    editor.timerCallback();
    EXPECT_TRUE (samePixels (host.paintThroughTheCache (1.0f), host.paintFromScratch (1.0f)));
}

TEST (EditorPaintCache, KeepsItsImageUntilTheRefreshFindsAChange)
{
    EditorHarness harness;
    auto& editor = *harness.editor;
    editor.stopTimer();
    HostWindow host (editor);
    // This first paint fills the cache. Each paint returns a new image, so later ones do not alter
    // this reference picture.
    const auto shown = host.paintThroughTheCache (1.0f);

    // Another editor switches the process-wide palette: nothing repaints this one until its
    // refresh notices, and then the whole window follows.
    tarnqv::ui::gLightTheme = true;
    EXPECT_TRUE (samePixels (host.paintThroughTheCache (1.0f), shown));
    // Shows that the palette switch is visible at all; without this, the equality above would
    // prove nothing.
    EXPECT_FALSE (samePixels (host.paintFromScratch (1.0f), shown));
    editor.timerCallback();
    EXPECT_TRUE (samePixels (host.paintThroughTheCache (1.0f), host.paintFromScratch (1.0f)));
    // The palette is shared by the whole process, so it is set back to dark for the tests that run
    // afterwards.
    tarnqv::ui::gLightTheme = false;
}
} // namespace

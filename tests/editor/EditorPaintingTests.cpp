/*
 * Paints the editor off screen and compares chosen pixels, glyph typefaces and read-out texts with
 * what the palette and the layout promise. The painting tests create an EditorHarness, bring it to
 * a skin, size or parameter state, take a snapshot and sample it. Expected colours come from the
 * palette roles and knob positions from KnobGeometry, so a change of either moves the expectation
 * with it, while the plain probe coordinates are fixed 1000 x 600 positions. The EditorReadouts
 * tests need no editor and call the text functions directly.
 */
#include "EditorHarness.h"

#include "editor/EditorLayout.h"
#include "editor/EditorReadouts.h"
#include "editor/Fonts.h"
#include "editor/KnobGeometry.h"
#include "editor/Palette.h"

#include <cmath>
#include <functional>

namespace
{
namespace ui = tarnqv::ui;
namespace palette = tarnqv::ui::palette;
using tarnqv::test::EditorHarness;
using tarnqv::test::pixelMatches;

juce::Colour roleIn (ui::PaletteRole role, bool light) { return juce::Colour (light ? role.light : role.dark); }

// The editor at 1000 x 600 in one skin with `wide` on or off, refreshed once.
juce::Image paintEditor (EditorHarness& harness, bool light, bool wide)
{
    harness.setParameter ("wide", wide ? 1.0f : 0.0f);
    // The click toggles the skin, so the harness must still show the dark one it opened with; a
    // second light call on the same harness would switch it back.
    if (light)
        tarnqv::test::click (harness.button ("theme"));
    // The parameter reaches the controls only on a refresh. Without this call the side-level knob
    // would still be painted for the old state of `wide`.
    harness.editor->timerCallback();
    return harness.snapshot();
}

// The pixel on the middle of a knob's pointer at a rotary angle, in editor pixels at 1000 x 600.
juce::Point<int> pointerPixel (ui::DesignRect knob, float angle)
{
    const auto k = ui::KnobGeometry::forArea (knob.x, knob.y, knob.width, knob.height);
    // Halfway between the two ends of the pointer, which keeps the sample away from its
    // antialiased tips.
    const float r = 0.5f * (k.pointerInnerRadius + k.pointerOuterRadius);
    // Angles run clockwise from the top: x grows with the sine and y, which points down, shrinks
    // with the cosine. Rounding down gives the pixel that contains the point.
    return { static_cast<int> (std::floor (k.centreX + std::sin (angle) * r)),
             static_cast<int> (std::floor (k.centreY - std::cos (angle) * r)) };
}

// Same angle convention as pointerPixel, but on the ring around the knob, where the track and the
// value arc are drawn.
juce::Point<int> arcPixel (ui::DesignRect knob, float angle)
{
    const auto k = ui::KnobGeometry::forArea (knob.x, knob.y, knob.width, knob.height);
    return { static_cast<int> (std::floor (k.centreX + std::sin (angle) * k.arcRadius)),
             static_cast<int> (std::floor (k.centreY - std::cos (angle) * k.arcRadius)) };
}

const float pi = juce::MathConstants<float>::pi;
// 2.75 pi is one full turn plus 135 degrees, so the pointer aims at the lower right.
const float knobEnd = pi * 2.75f;      // the pointer at the maximum
const float twelveOClock = 2.0f * pi;  // the pointer at the middle of the range
constexpr juce::uint32 pointerColour = 0xff2bb6ff;

TEST (EditorPainting, SolidAreasInBothSkinsAndBothWideStates)
{
    struct Probe
    {
        const char* what;
        juce::Point<int> at;
        // A function rather than a colour, because one probe is checked in four combinations of
        // skin and `wide`.
        std::function<juce::Colour (bool light, bool wide)> expected;
        // 0 for flat fills, 1 where blending may round differently, 8 for pointers, whose edges
        // are antialiased.
        int tolerance;
    };

    // The inner lambda captures the role by value, since it is called long after the outer call
    // has returned.
    const auto role = [] (ui::PaletteRole r) { return [r] (bool light, bool) { return roleIn (r, light); }; };
    const auto wideCard = [] (bool light, bool wide)
    {
        // With `wide` off the card has a sunken colour of its own, which also lies under the
        // translucent controls computed below.
        return wide ? roleIn (palette::cardFill, light) : juce::Colour (light ? 0xffb3b9bdu : 0xff0f141au);
    };
    const auto sideBox = [wideCard] (bool light, bool wide)
    {
        const auto field = roleIn (palette::fieldFill, light);
        // While `wide` is off the box is the field colour at 45 % over the sunken card, not a
        // palette colour of its own.
        return wide ? field : wideCard (light, wide).overlaidWith (field.withAlpha (0.45f));
    };
    const auto pointer = [] (bool, bool) { return juce::Colour (pointerColour); };
    const auto sidePointer = [wideCard] (bool light, bool wide)
    {
        // The side-level knob is drawn at 30 % opacity over the sunken card while wide is off.
        return wide ? juce::Colour (pointerColour) : wideCard (light, wide).interpolatedWith (juce::Colour (pointerColour), 0.3f);
    };

    // The pointer probes rely on the default parameters: intensity and width at 100, timing at 0,
    // side level at 50.
    const Probe probes[] = {
        { "window background", { 10, 300 }, role (palette::windowBackground), 0 },
        { "main panel", { 30, 300 }, role (palette::panelFill), 0 },
        { "main panel below the cards", { 500, 520 }, role (palette::panelFill), 0 },
        { "intensity card", { 300, 490 }, role (palette::cardFill), 0 },
        { "algorithm card", { 150, 170 }, role (palette::cardFill), 0 },
        { "wide card", { 784, 300 }, wideCard, 0 },
        { "footer rule", { 500, 554 }, role (palette::cardOutline), 0 },
        { "intensity value box", { 260, 416 }, role (palette::fieldFill), 0 },
        { "side value box", { 810, 416 }, sideBox, 1 },
        { "accent bar", { 80, 481 }, role (palette::accent), 0 },
        { "input pill", { 746, 39 }, role (palette::cardFill), 0 },
        { "input pill dot", { 755, 38 }, role (palette::positive), 0 },
        { "latency dot, not bound to ARA", { 881, 38 }, role (palette::accent), 0 },
        { "intensity pointer at 100", pointerPixel (ui::layout::intensityKnob, knobEnd), pointer, 8 },
        { "timing pointer at 0", pointerPixel (ui::layout::timingKnob, twelveOClock), pointer, 8 },
        { "width pointer at 100", pointerPixel (ui::layout::widthKnob, knobEnd), pointer, 8 },
        { "side-level pointer at 50", pointerPixel (ui::layout::sideLevelKnob, twelveOClock), sidePointer, 8 },
    };

    for (bool light : { false, true })
    {
        for (bool wide : { false, true })
        {
            // A fresh editor for each combination, because paintEditor needs one that is still
            // dark.
            EditorHarness harness;
            const auto image = paintEditor (harness, light, wide);
            for (const auto& probe : probes)
                EXPECT_TRUE (pixelMatches (image, probe.at.x, probe.at.y, probe.expected (light, wide).getARGB(), probe.tolerance))
                    << probe.what << (light ? ", light" : ", dark") << (wide ? ", wide on" : ", wide off");

            // The bipolar timing knob draws no value arc at 0; the full intensity knob covers its track.
            const float nineOClock = 1.5f * pi;
            // Nine o'clock lies between the start of the track and its middle: a full arc from the
            // start covers it, an arc that grows from twelve o'clock at value 0 does not.
            const auto timingTrack = arcPixel (ui::layout::timingKnob, nineOClock);
            const auto intensityTrack = arcPixel (ui::layout::intensityKnob, nineOClock);
            // Tells the accent blue from a neutral track in either skin. 0xff2bb6ff has blue 255
            // and red 43 and passes; a grey has nearly equal channels and fails.
            const auto isBlue = [] (juce::Colour c) { return c.getBlue() > c.getRed() + 60 && c.getBlue() > 150; };
            EXPECT_FALSE (isBlue (image.getPixelAt (timingTrack.x, timingTrack.y))) << light;
            EXPECT_TRUE (isBlue (image.getPixelAt (intensityTrack.x, intensityTrack.y))) << light;
        }
    }
}

TEST (EditorPainting, LetterboxesAWindowOfAnotherShape)
{
    for (bool light : { false, true })
    {
        EditorHarness harness;
        if (light)
            tarnqv::test::click (harness.button ("theme"));
        // The expected colours are taken once per skin, as resizing must change positions only.
        const auto background = roleIn (palette::windowBackground, light).getARGB();
        const auto panel = roleIn (palette::panelFill, light).getARGB();
        const auto rule = roleIn (palette::cardOutline, light).getARGB();

        // Wider than 5:3: scale 1, 100-pixel margins left and right.
        harness.editor->setSize (1200, 600);
        auto image = harness.snapshot();
        EXPECT_TRUE (pixelMatches (image, 50, 300, background));
        EXPECT_TRUE (pixelMatches (image, 1150, 300, background));
        // 130 is design x 30 plus the 100-pixel margin; the rule below is likewise found at 500 +
        // 100.
        EXPECT_TRUE (pixelMatches (image, 130, 300, panel));
        EXPECT_TRUE (pixelMatches (image, 600, 554, rule));

        // Taller: 50-pixel margins above and below.
        harness.editor->setSize (1000, 700);
        image = harness.snapshot();
        EXPECT_TRUE (pixelMatches (image, 500, 20, background));
        EXPECT_TRUE (pixelMatches (image, 500, 680, background));
        EXPECT_TRUE (pixelMatches (image, 30, 350, panel));
        // The rule sits at design y 554, so a 50-pixel top margin puts it at 604.
        EXPECT_TRUE (pixelMatches (image, 500, 604, rule));
        // The old position must now show something else, which proves that the picture moved down
        // and that the check above is not met by chance.
        EXPECT_FALSE (pixelMatches (image, 500, 554, rule));
    }
}

TEST (EditorPainting, DrawsEveryTextInTheTwoEmbeddedFaces)
{
    EditorHarness first;
    EditorHarness second;
    // Raw pointers, so faces are compared by identity and not by name. Asking for both here also
    // makes sure both are loaded before the counters are read.
    const std::set<const juce::Typeface*> ours { ui::interRegularTypeface().get(), ui::interBoldTypeface().get() };
    // Read before painting and again at the end, so a load caused by painting would show up.
    const auto regularLoads = ui::detail::regularTypefaceLoads();
    const auto boldLoads = ui::detail::boldTypefaceLoads();

    for (auto* harness : { &first, &second })
    {
        juce::Image image (juce::Image::ARGB, 1000, 600, true);
        tarnqv::test::GlyphFontRecorder recorder (image);
        {
            juce::Graphics g (recorder);
            // Paints the child components too, so the labels of buttons and knobs are recorded
            // along with the editor's own text.
            harness->editor->paintEntireComponent (g, true);
        }
        // Guards the next check: a recorder that saw hardly any glyphs would prove little about
        // the fonts.
        EXPECT_GT (recorder.glyphs, 300);
        // Equality works both ways: no fallback face was used, and both embedded faces were.
        EXPECT_EQ (recorder.typefaces, ours);
    }

    // Both editors drew with the same two faces, made once for the process.
    EXPECT_EQ (regularLoads, 1);
    EXPECT_EQ (boldLoads, 1);
    EXPECT_EQ (ui::detail::regularTypefaceLoads(), 1);
    EXPECT_EQ (ui::detail::boldTypefaceLoads(), 1);
}

TEST (EditorPainting, LatencyReadOutFollowsTheProcessorsAtomicMirror)
{
    // The read-out must not read the framework's latency field, which the audio thread writes
    // without synchronisation; the processor keeps an atomic copy for the editor.
    EditorHarness harness;
    const juce::Rectangle<int> latencyText (892, 23, 76, 32);
    // A clipped image refers to the pixels of its parent; the copy stands alone.
    const auto before = harness.snapshot().getClippedImage (latencyText).createCopy();

    // Changes the framework's value alone. 4800 samples are 100 ms at 48000 Hz, so a read-out that
    // used this field would visibly change.
    harness.processor.setLatencySamples (harness.processor.getReportedLatencySamples() + 4800);
    const auto after = harness.snapshot().getClippedImage (latencyText).createCopy();
    for (int y = 0; y < before.getHeight(); ++y)
        for (int x = 0; x < before.getWidth(); ++x)
            ASSERT_EQ (before.getPixelAt (x, y), after.getPixelAt (x, y)) << x << ", " << y;

    // Preparing again does update what the read-out shows: 2048 samples, for instance, are 42.6667
    // ms at 48000 Hz but 46.4399 ms at 44100 Hz. This also proves that the comparison above can
    // detect a change.
    harness.processor.prepareToPlay (44100.0, 512);
    const auto reprepared = harness.snapshot().getClippedImage (latencyText).createCopy();
    int changed = 0;
    for (int y = 0; y < before.getHeight(); ++y)
        for (int x = 0; x < before.getWidth(); ++x)
            changed += before.getPixelAt (x, y) != reprepared.getPixelAt (x, y) ? 1 : 0;
    EXPECT_GT (changed, 20) << "a new prepared rate changes the read-out";
}

TEST (EditorReadouts, LatencyInputAndValueTexts)
{
    // Milliseconds are samples * 1000 / rate with six significant digits and no trailing zeros:
    // 5000 at 48000 is 104.1667 and reads "104.167". A rate of zero or below gives "0 ms" instead
    // of a division.
    struct LatencyCase { int samples; double rate; const char* text; };
    for (auto c : { LatencyCase { 2048, 44100.0, "46.4399 ms" }, LatencyCase { 5000, 48000.0, "104.167 ms" },
                    LatencyCase { 4800, 48000.0, "100 ms" }, LatencyCase { 0, 48000.0, "0 ms" },
                    LatencyCase { 12778, 48000.0, "266.208 ms" }, LatencyCase { 4800, 0.0, "0 ms" },
                    LatencyCase { 4800, -1.0, "0 ms" } })
        EXPECT_EQ (ui::latencyText (c.samples, c.rate), c.text) << c.samples << " at " << c.rate;

    // No channels count as mono. More than two are named by number but still use A + B.
    struct InputCase { int channels; const char* pill; const char* use; };
    for (auto c : { InputCase { 0, "INPUT  MONO", "B ONLY" }, InputCase { 1, "INPUT  MONO", "B ONLY" },
                    InputCase { 2, "INPUT  STEREO", "A + B STEREO" }, InputCase { 3, "INPUT  3 CH", "A + B STEREO" } })
    {
        EXPECT_EQ (ui::inputPillText (c.channels), c.pill);
        EXPECT_EQ (ui::inputUseText (c.channels), c.use);
    }

    // The sign picks the word and the number is printed without it; zero has a text of its own.
    struct TimingCase { int value; const char* text; };
    for (auto c : { TimingCase { -35, "TIGHT  35" }, TimingCase { 0, "OFF" }, TimingCase { 100, "LOOSE  100" },
                    TimingCase { -100, "TIGHT  100" } })
        EXPECT_EQ (ui::timingText (c.value), c.text);

    EXPECT_EQ (ui::percentText (0), "0%");
    // Halves round away from zero. Rounding half to even, or floor (x + 0.5), would give -34 here.
    EXPECT_EQ (ui::roundedValue (-34.5), -35);
    EXPECT_EQ (ui::roundedValue (49.5), 50);

    EXPECT_EQ (ui::widthTitle (false), "WIDTH");
    EXPECT_EQ (ui::widthHint (false), "0 MONO   100 A/B");
    EXPECT_EQ (ui::widthTitle (true), "SIDE PAN");
    EXPECT_EQ (ui::widthHint (true), "0 CENTER   100 L/R");

    EXPECT_EQ (ui::modeName (0), "ELECTRIC DI");
    EXPECT_EQ (ui::modeDescription (2), "Universal performer model.\nCleaner continuous resynthesis.");
    EXPECT_EQ (ui::variationLabel (0), "DEFAULT");
    EXPECT_EQ (ui::variationLabel (6), "VAR 6");
    // Numbers above the last variation are held at 6.
    EXPECT_EQ (ui::variationLabel (9), "VAR 6");
}

TEST (EditorReadouts, TwoDescriptionLinesFitTheirBox)
{
    // Each description line fits the 151-unit box at regular 9.2 without squeezing.
    const auto font = ui::fontOptions (9.2f);
    // The descriptions carry their own line break, so each line is measured separately for all
    // three modes.
    for (int mode = 0; mode < 3; ++mode)
        for (const auto& line : juce::StringArray::fromLines (ui::modeDescription (mode)))
            EXPECT_LE (font.getStringWidthFloat (line), 151.0f) << line;
}
} // namespace

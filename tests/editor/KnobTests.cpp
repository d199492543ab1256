/*
 * Tests the rotary knob on two levels: first the plain numbers of its layout and value arc, then
 * the pixels of a slider painted off screen. The drawing tests go through paintKnob, which returns
 * the image together with the geometry for the same area; pointOnKnob then turns an angle and a
 * radius of that geometry into the pixel to sample. Angles are in radians, clockwise from twelve
 * o'clock.
 */
#include "GuiTestSupport.h"

#include "editor/KnobGeometry.h"
#include "editor/LookAndFeel.h"
#include "editor/Palette.h"

#include <cmath>

namespace
{
namespace ui = tarnqv::ui;
using tarnqv::test::pixelMatches;

// The editor's rotary scale: 1.25 pi to 2.75 pi in single precision.
const float startAngle = juce::MathConstants<float>::pi * 1.25f;
const float endAngle = juce::MathConstants<float>::pi * 2.75f;
// Written as a full turn and not as zero, so that it lies between the two ends: 1.25 pi plus half
// of the 1.5 pi sweep is 2 pi.
const float twelveOClock = juce::MathConstants<float>::twoPi;

TEST (KnobGeometry, ScalesOnTheGridOf128)
{
    const auto k = ui::KnobGeometry::forArea (0, 0, 128, 128);
    EXPECT_FLOAT_EQ (k.knobSize, 128.0f);
    EXPECT_FLOAT_EQ (k.centreX, 64.0f);
    EXPECT_FLOAT_EQ (k.centreY, 64.0f);
    EXPECT_FLOAT_EQ (k.glowRadius, 48.0f);
    EXPECT_FLOAT_EQ (0.74f * k.glowRadius, 35.52f);
    EXPECT_FLOAT_EQ (k.centreY + k.shadowOffsetY, 67.2f);
    EXPECT_FLOAT_EQ (k.bodyRadius, 43.0f);
    EXPECT_FLOAT_EQ (k.arcRadius, 53.0f);
    EXPECT_FLOAT_EQ (k.trackThickness, 7.0f);
    EXPECT_FLOAT_EQ (1.95f * k.trackThickness, 13.65f);
    EXPECT_FLOAT_EQ (1.45f * k.trackThickness, 10.15f);
    EXPECT_FLOAT_EQ (k.bottomArcRadius, 56.0f);
    EXPECT_FLOAT_EQ (k.bottomArcThickness, 3.0f);
    EXPECT_FLOAT_EQ (k.outlineThickness, 1.2f);
    EXPECT_FLOAT_EQ (k.outerRingRadius, 39.5f);
    EXPECT_FLOAT_EQ (k.outerRingThickness, 0.75f);
    EXPECT_FLOAT_EQ (k.innerRingRadius, 36.5f);
    EXPECT_FLOAT_EQ (k.innerRingThickness, 0.65f);
    EXPECT_FLOAT_EQ (k.pointerInnerRadius, 14.0f);
    EXPECT_FLOAT_EQ (k.pointerOuterRadius, 27.0f);
    EXPECT_FLOAT_EQ (k.pointerThickness, 2.5f);
}

TEST (KnobGeometry, CentresInNonSquareAreasAndKeepsMinimumStrokes)
{
    // The shorter side sets the size, min (161, 198) = 161, but the centre is that of the whole
    // area: 232 + 80.5 = 312.5 and 190 + 99 = 289.
    const auto tall = ui::KnobGeometry::forArea (232, 190, 161, 198);
    EXPECT_FLOAT_EQ (tall.knobSize, 161.0f);
    EXPECT_FLOAT_EQ (tall.centreX, 312.5f);
    EXPECT_FLOAT_EQ (tall.centreY, 289.0f);

    struct Case { int size; float track, bottom, outline, outerRing, innerRing, pointer; };
    // 36 and 37 lie on either side of the track's minimum: 36 x 7 / 128 = 1.97 is raised to 2,
    // while 37 x 7 / 128 = 2.02 is kept. The pointer is at its minimum in all three cases, as 37 x
    // 2.5 / 128 = 0.72 is raised to 1.5. An empty area counts as size 1.
    for (auto c : { Case { 36, 2.0f, 1.0f, 1.0f, 0.75f, 0.65f, 1.5f }, Case { 37, 37.0f * 7.0f / 128.0f, 1.0f, 1.0f, 0.75f, 0.65f, 1.5f },
                    Case { 0, 2.0f, 1.0f, 1.0f, 0.75f, 0.65f, 1.5f } })
    {
        const auto k = ui::KnobGeometry::forArea (0, 0, c.size, c.size);
        EXPECT_FLOAT_EQ (k.knobSize, static_cast<float> (juce::jmax (c.size, 1)));
        EXPECT_FLOAT_EQ (k.trackThickness, c.track) << c.size;
        EXPECT_FLOAT_EQ (k.bottomArcThickness, c.bottom);
        EXPECT_FLOAT_EQ (k.outlineThickness, c.outline);
        EXPECT_FLOAT_EQ (k.outerRingThickness, c.outerRing);
        EXPECT_FLOAT_EQ (k.innerRingThickness, c.innerRing);
        EXPECT_FLOAT_EQ (k.pointerThickness, c.pointer);
    }
}

TEST (KnobValueArc, GrowsFromZeroOnBipolarRangesAndFromTheStartOtherwise)
{
    struct Case { double minimum, maximum; float position; bool visible; float from, to; };
    // A range is bipolar only when zero lies strictly inside it, so -100..0 still grows from the
    // start. Below zero the arc runs from the value up to twelve o'clock, above zero from twelve
    // o'clock to the value, so "from" is not greater than "to". When both are equal the arc is
    // invisible.
    const Case cases[] = {
        { -100.0, 100.0, 0.5f, false, twelveOClock, twelveOClock },
        { -100.0, 100.0, 0.0f, true, startAngle, twelveOClock },
        { -100.0, 100.0, 1.0f, true, twelveOClock, endAngle },
        { 0.0, 100.0, 0.0f, false, startAngle, startAngle },
        { 0.0, 100.0, 1.0f, true, startAngle, endAngle },
        { -100.0, 0.0, 0.5f, true, startAngle, startAngle + 0.5f * (endAngle - startAngle) },
    };
    for (const auto& c : cases)
    {
        const auto arc = ui::valueArcFor (c.minimum, c.maximum, c.position, startAngle, endAngle);
        EXPECT_EQ (arc.isVisible(), c.visible) << c.minimum << ".." << c.maximum << " at " << c.position;
        EXPECT_NEAR (arc.from, c.from, 1.0e-5f);
        EXPECT_NEAR (arc.to, c.to, 1.0e-5f);
    }
}

// Keeps the picture and its measures together, so that a test samples the places where the knob
// was drawn.
struct PaintedKnob
{
    juce::Image image;
    ui::KnobGeometry geometry;
};

// A knob of the editor's kind painted alone over black.
PaintedKnob paintKnob (TarnDoublerLookAndFeel& laf, double minimum, double maximum, double value,
                       bool enabled = true, int width = 161, int height = 198)
{
    juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    slider.setLookAndFeel (&laf);
    slider.setRotaryParameters (startAngle, endAngle, true);
    slider.setRange (minimum, maximum, 1.0);
    slider.setValue (value, juce::dontSendNotification);
    slider.setEnabled (enabled);
    // The size must equal the area given to forArea at the end, or the sampled points would miss
    // the painted parts.
    slider.setSize (width, height);

    juce::Image image (juce::Image::ARGB, width, height, true);
    {
        // The inner scope ends the graphics context before the image is handed out, so that all
        // drawing has reached the pixels.
        juce::Graphics g (image);
        g.fillAll (juce::Colours::black);
        slider.paintEntireComponent (g, true);
    }
    // The slider only borrows the look-and-feel, so it lets go of it before it is destroyed on
    // return.
    slider.setLookAndFeel (nullptr);
    return { image, ui::KnobGeometry::forArea (0, 0, width, height) };
}

// The pixel on the middle of the pointer, or on the arc at an angle.
juce::Point<int> pointOnKnob (const ui::KnobGeometry& k, float angle, float radius)
{
    // Image y grows downwards, hence minus the cosine. Rounding down picks the pixel that contains
    // the point: with the centre at (80.5, 99), twelve o'clock at radius 20.5 gives (80, 78).
    return { static_cast<int> (std::floor (k.centreX + std::sin (angle) * radius)),
             static_cast<int> (std::floor (k.centreY - std::cos (angle) * radius)) };
}

// Loose on purpose, as antialiasing and the glow shift the exact shade. The accent 2bb6ff passes
// easily, with blue 255 against red 43.
bool looksBlue (juce::Colour c) { return c.getBlue() > c.getRed() + 60 && c.getBlue() > 150; }

TEST (KnobDrawing, PointerAndValueArcFollowTheValue)
{
    TarnDoublerLookAndFeel laf;
    // Half-way along the pointer, away from the antialiased ends, so a small tolerance is enough.
    const auto pointerRadius = [] (const ui::KnobGeometry& k) { return 0.5f * (k.pointerInnerRadius + k.pointerOuterRadius); };
    const float nineOClock = juce::MathConstants<float>::pi * 1.5f;
    const float threeOClock = juce::MathConstants<float>::pi * 2.5f;

    struct Case { double minimum, maximum, value; float pointerAngle; bool arcAtNine, arcAtThree; };
    // Nine o'clock lies 1/6 and three o'clock 5/6 along the sweep. At 50 of 0..100 the arc covers
    // 1.25 pi to 2 pi, which includes nine (1.5 pi) but not three (2.5 pi).
    const Case cases[] = {
        { -100.0, 100.0, 0.0, twelveOClock, false, false },  // the timing knob at rest: no value arc
        { -100.0, 100.0, -100.0, startAngle, true, false },
        { -100.0, 100.0, 100.0, endAngle, false, true },
        { 0.0, 100.0, 100.0, endAngle, true, true },         // full intensity: the whole track
        { 0.0, 100.0, 0.0, startAngle, false, false },
        { 0.0, 100.0, 50.0, twelveOClock, true, false },     // the side level's default
    };
    for (const auto& c : cases)
    {
        const auto knob = paintKnob (laf, c.minimum, c.maximum, c.value);
        const auto& k = knob.geometry;
        const auto tip = pointOnKnob (k, c.pointerAngle, pointerRadius (k));
        EXPECT_TRUE (pixelMatches (knob.image, tip.x, tip.y, 0xff2bb6ff, 8)) << c.minimum << ".." << c.maximum << " = " << c.value;

        const auto nine = pointOnKnob (k, nineOClock, k.arcRadius);
        const auto three = pointOnKnob (k, threeOClock, k.arcRadius);
        EXPECT_EQ (looksBlue (knob.image.getPixelAt (nine.x, nine.y)), c.arcAtNine) << c.value;
        EXPECT_EQ (looksBlue (knob.image.getPixelAt (three.x, three.y)), c.arcAtThree) << c.value;
    }
}

TEST (KnobDrawing, SkinComesFromTheLookAndFeelNotTheProcessFlag)
{
    TarnDoublerLookAndFeel laf;
    // The body's gradient centre lies up and left of the knob's centre.
    const auto bodyCentreOf = [] (const PaintedKnob& knob)
    {
        const auto& k = knob.geometry;
        return knob.image.getPixelAt (static_cast<int> (k.centreX - 0.34f * k.bodyRadius),
                                      static_cast<int> (k.centreY - 0.30f * k.bodyRadius));
    };

    // setLightTheme also writes the process-wide flag, so the flag must be set to the opposite
    // value after it. The other order would let both agree and the test would prove nothing.
    laf.setLightTheme (false);
    ui::gLightTheme = true;
    const auto dark = paintKnob (laf, 0.0, 100.0, 0.0);
    EXPECT_LE (tarnqv::test::channelDistance (bodyCentreOf (dark), juce::Colour (0xff213344)), 3);

    laf.setLightTheme (true);
    ui::gLightTheme = false;
    const auto light = paintKnob (laf, 0.0, 100.0, 0.0);
    EXPECT_LE (tarnqv::test::channelDistance (bodyCentreOf (light), juce::Colour (0xfff8fafb)), 3);

    // Glow, value arc and pointer are the same in both skins.
    const auto& k = dark.geometry;
    // A value of 0 on 0..100 puts the pointer at the start angle in both images.
    const auto tip = pointOnKnob (k, startAngle, 0.5f * (k.pointerInnerRadius + k.pointerOuterRadius));
    EXPECT_EQ (dark.image.getPixelAt (tip.x, tip.y), light.image.getPixelAt (tip.x, tip.y));
}

TEST (KnobDrawing, DisabledKnobIsDrawnLikeAnEnabledOne)
{
    TarnDoublerLookAndFeel laf;
    const auto enabled = paintKnob (laf, 0.0, 100.0, 50.0, true);
    const auto disabled = paintKnob (laf, 0.0, 100.0, 50.0, false);
    // Every third pixel in both directions is compared, exactly and without tolerance. ASSERT
    // stops at the first difference instead of reporting thousands of them.
    for (int y = 0; y < enabled.image.getHeight(); y += 3)
        for (int x = 0; x < enabled.image.getWidth(); x += 3)
            ASSERT_EQ (enabled.image.getPixelAt (x, y), disabled.image.getPixelAt (x, y)) << x << ", " << y;
}
} // namespace

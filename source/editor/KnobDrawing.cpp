/*
 * Draws a rotary knob as a stack of circles and arcs whose sizes all follow from the shorter side
 * of its area. KnobGeometry::forArea() works out the radii and thicknesses, valueArcFor() the part
 * of the track to light up, and drawRotarySlider() paints the layers from back to front with the
 * colours of the current skin. Nothing is kept between calls, so each draw depends on its
 * arguments, the slider's range and the skin.
 */
#include "editor/KnobGeometry.h"
#include "editor/LookAndFeel.h"

#include <cmath>

namespace tarnqv::ui
{

// An area of 161 x 198 at the origin gives a knob size of 161 centred at (80.5, 99), a body radius
// of about 54.1 and an arc radius of about 66.7.
KnobGeometry KnobGeometry::forArea (int x, int y, int width, int height) noexcept
{
    KnobGeometry k {};
    // At least 1, so an empty area still gives positive radii.
    k.knobSize = static_cast<float> (juce::jmax (juce::jmin (width, height), 1));
    k.centreX = static_cast<float> (x) + static_cast<float> (width) * 0.5f;
    k.centreY = static_cast<float> (y) + static_cast<float> (height) * 0.5f;

    // Converts from a drawing 128 units wide: at a knob size of 128 one unit is one pixel.
    const auto unit = [size = k.knobSize] (float units) { return units / 128.0f * size; };
    k.bodyRadius = unit (43.0f);
    k.arcRadius = unit (53.0f);
    k.glowRadius = unit (48.0f);
    // The lower limits on thicknesses keep thin strokes visible on small knobs: at a size of 32
    // the track would be 1.75 thick and is held at 2.
    k.trackThickness = juce::jmax (unit (7.0f), 2.0f);
    k.shadowOffsetY = 0.025f * k.knobSize;
    k.bottomArcRadius = unit (56.0f);
    k.bottomArcThickness = juce::jmax (unit (3.0f), 1.0f);
    k.outlineThickness = juce::jmax (0.009375f * k.knobSize, 1.0f);
    // The rings and the pointer are fractions of the body radius, which is 43 units, so they move
    // with the body if that is changed.
    k.outerRingRadius = 39.5f / 43.0f * k.bodyRadius;
    k.outerRingThickness = juce::jmax (0.004375f * k.knobSize, 0.75f);
    k.innerRingRadius = 36.5f / 43.0f * k.bodyRadius;
    k.innerRingThickness = juce::jmax (0.0034375f * k.knobSize, 0.65f);
    k.pointerInnerRadius = 14.0f / 43.0f * k.bodyRadius;
    k.pointerOuterRadius = 27.0f / 43.0f * k.bodyRadius;
    k.pointerThickness = juce::jmax (unit (2.5f), 1.5f);
    return k;
}

ValueArc valueArcFor (double minimum, double maximum, float position,
                      float rotaryStartAngle, float rotaryEndAngle) noexcept
{
    const float span = rotaryEndAngle - rotaryStartAngle;
    const float valueAngle = rotaryStartAngle + position * span;

    if (minimum < 0.0 && maximum > 0.0)
    {
        // The strict tests above guarantee a range greater than 0 for this division.
        const auto originFraction = static_cast<float> ((0.0 - minimum) / (maximum - minimum));
        const float originAngle = rotaryStartAngle + originFraction * span;
        return { juce::jmin (valueAngle, originAngle), juce::jmax (valueAngle, originAngle) };
    }

    return { rotaryStartAngle, valueAngle };
}

} // namespace tarnqv::ui

namespace
{
// The knob's skin-dependent colours, chosen by the look-and-feel's own skin.
struct KnobSkin
{
    juce::uint32 trackFrom, trackTo;
    juce::uint32 bodyCentre, bodyMiddle, bodyEdge, bodyOutline;
    juce::uint32 outerRing;
    float outerRingAlpha;
    juce::uint32 innerRing;
    float innerRingAlpha;
    float shadowAlpha;
};

constexpr KnobSkin darkKnob  { 0xff1d2732, 0xff344251, 0xff213344, 0xff101a24, 0xff091018, 0xff0d141a,
                               0xff0b1015, 0.8f, 0xff2c3c4c, 0.6f, 0.3f };
constexpr KnobSkin lightKnob { 0xff8d99a4, 0xffc8d0d6, 0xfff8fafb, 0xffe1e6ea, 0xffbfc8cf, 0xff8c98a2,
                               0xffffffff, 0.88f, 0xff9da8b1, 0.82f, 0.15f };

// The same in both skins.
constexpr juce::uint32 glowColour = 0xff169bff;
constexpr juce::uint32 haloColour = 0xff1fa7ff;
constexpr juce::uint32 valueFrom = 0xff1d7dff;
constexpr juce::uint32 valueMiddle = 0xff1fa7ff;
constexpr juce::uint32 valueTo = 0xff38c8ff;
constexpr juce::uint32 pointerColour = 0xff2bb6ff;

// Angles are in radians, clockwise from the top. The final true starts a new sub-path at the arc's
// first point, so no line leads into it.
juce::Path centredArc (float cx, float cy, float radius, float from, float to)
{
    juce::Path arc;
    arc.addCentredArc (cx, cy, radius, radius, 0.0f, from, to, true);
    return arc;
}

juce::PathStrokeType arcStroke (float thickness)
{
    // The rounded caps reach past both ends of the arc by half the thickness.
    return { thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded };
}

juce::Rectangle<float> circle (float cx, float cy, float radius)
{
    return { cx - radius, cy - radius, 2.0f * radius, 2.0f * radius };
}
} // namespace

void TarnDoublerLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                               float sliderPosProportional, float rotaryStartAngle,
                                               float rotaryEndAngle, juce::Slider& slider)
{
    const auto& skin = lightTheme ? lightKnob : darkKnob;
    const auto k = tarnqv::ui::KnobGeometry::forArea (x, y, width, height);
    const float cx = k.centreX, cy = k.centreY, R = k.bodyRadius, Ra = k.arcRadius;

    g.setColour (juce::Colour (glowColour).withAlpha (0.045f));
    g.fillEllipse (circle (cx, cy, k.glowRadius));
    g.setColour (juce::Colour (glowColour).withAlpha (0.035f));
    g.fillEllipse (circle (cx, cy, 0.74f * k.glowRadius));

    g.setColour (juce::Colours::black.withAlpha (skin.shadowAlpha));
    // The body is later drawn over this at the same radius, so what remains of the shadow is a
    // crescent at the bottom, 4 pixels deep at a knob size of 160.
    g.fillEllipse (circle (cx, cy + k.shadowOffsetY, R));

    const juce::ColourGradient trackGradient (juce::Colour (skin.trackFrom), cx - Ra, cy - Ra,
                                              juce::Colour (skin.trackTo), cx + Ra, cy + Ra, false);
    g.setGradientFill (trackGradient);
    g.strokePath (centredArc (cx, cy, Ra, rotaryStartAngle, rotaryEndAngle), arcStroke (k.trackThickness));

    const auto valueArc = tarnqv::ui::valueArcFor (slider.getMinimum(), slider.getMaximum(), sliderPosProportional,
                                                   rotaryStartAngle, rotaryEndAngle);
    if (valueArc.isVisible())
    {
        const auto arc = centredArc (cx, cy, Ra, valueArc.from, valueArc.to);
        g.setColour (juce::Colour (haloColour).withAlpha (0.12f));
        // The wider, fainter halo goes first and the narrower ones on top: a track 8 thick gets
        // strokes of 15.6, 11.6 and then 8.
        g.strokePath (arc, arcStroke (1.95f * k.trackThickness));
        g.setColour (juce::Colour (haloColour).withAlpha (0.20f));
        g.strokePath (arc, arcStroke (1.45f * k.trackThickness));

        juce::ColourGradient valueGradient (juce::Colour (valueFrom), cx - Ra, cy - Ra,
                                            juce::Colour (valueTo), cx + Ra, cy + Ra, false);
        valueGradient.addColour (0.38, juce::Colour (valueMiddle));
        g.setGradientFill (valueGradient);
        g.strokePath (arc, arcStroke (k.trackThickness));
    }

    // Set again because the value arc has replaced the fill.
    g.setGradientFill (trackGradient);
    g.strokePath (centredArc (cx, cy, k.bottomArcRadius, tarnqv::ui::bottomArcFrom, tarnqv::ui::bottomArcTo),
                  arcStroke (k.bottomArcThickness));

    // A radial gradient with its centre up and to the left, which makes the body look lit from
    // there. Its radius is about 1.75 R, while the farthest point of the rim is about 1.45 R away,
    // so the rim reaches some 83 % of the way to the edge colour.
    juce::ColourGradient bodyGradient (juce::Colour (skin.bodyCentre), cx - 0.34f * R, cy - 0.30f * R,
                                       juce::Colour (skin.bodyEdge), cx + 0.92f * R, cy + 0.92f * R, true);
    bodyGradient.addColour (0.55, juce::Colour (skin.bodyMiddle));
    g.setGradientFill (bodyGradient);
    g.fillEllipse (circle (cx, cy, R));

    g.setColour (juce::Colour (skin.bodyOutline));
    g.drawEllipse (circle (cx, cy, R), k.outlineThickness);
    g.setColour (juce::Colour (skin.outerRing).withAlpha (skin.outerRingAlpha));
    g.drawEllipse (circle (cx, cy, k.outerRingRadius), k.outerRingThickness);
    g.setColour (juce::Colour (skin.innerRing).withAlpha (skin.innerRingAlpha));
    g.drawEllipse (circle (cx, cy, k.innerRingRadius), k.innerRingThickness);

    // The same formula as in valueArcFor(), so the pointer lines up with the value end of the lit
    // arc.
    const float valueAngle = rotaryStartAngle + sliderPosProportional * (rotaryEndAngle - rotaryStartAngle);
    // Angle 0 points up and y grows downwards, hence sine for x and minus cosine for y: a quarter
    // turn gives s = 1, c = 0 and points right.
    const float s = std::sin (valueAngle), c = std::cos (valueAngle);
    g.setColour (juce::Colour (pointerColour));
    g.drawLine (cx + s * k.pointerInnerRadius, cy - c * k.pointerInnerRadius,
                cx + s * k.pointerOuterRadius, cy - c * k.pointerOuterRadius, k.pointerThickness);
}

#pragma once

namespace tarnqv::ui
{

/*  The measures of one rotary knob drawn in an area of the given size. Everything derives from
    knobSize, the shorter side of the area, on a grid of 128 units, so the knob scales with its
    control; the knob is centred in its area. Lengths in the component's units. A plain value,
    used on the message thread. */
struct KnobGeometry
{
    float knobSize;
    float centreX, centreY;
    float bodyRadius;            // 43/128
    float arcRadius;             // 53/128: the track and the value arc
    float glowRadius;            // 48/128
    float trackThickness;        // 7/128, at least 2
    float shadowOffsetY;         // the shadow disc's centre lies this far below the knob's
    float bottomArcRadius;       // 56/128
    float bottomArcThickness;
    float outlineThickness;
    float outerRingRadius, outerRingThickness;
    float innerRingRadius, innerRingThickness;
    float pointerInnerRadius, pointerOuterRadius, pointerThickness;

    static KnobGeometry forArea (int x, int y, int width, int height) noexcept;
};

/*  The extent of the value arc, in radians on the knob's rotary scale (0 at 12 o'clock,
    clockwise). A range that spans 0 grows its arc from the position of the value 0 towards the
    current value; any other range grows it from the start angle. A plain value, used on the
    message thread. */
struct ValueArc
{
    float from, to;

    /*  An arc of 0.0001 radians or less is not drawn. */
    bool isVisible() const noexcept { return to - from > 0.0001f; }
};

ValueArc valueArcFor (double minimum, double maximum, float position,
                      float rotaryStartAngle, float rotaryEndAngle) noexcept;

/*  The fixed arc under the knob's bottom gap: 0.86 pi to 1.14 pi. */
inline constexpr float bottomArcFrom = 2.7017698f;
inline constexpr float bottomArcTo = 3.5814157f;

} // namespace tarnqv::ui

#pragma once

#include <juce_graphics/juce_graphics.h>

namespace tarnqv::ui
{

/*  The editor is laid out and painted in a design space of 1000 x 600 units, scaled uniformly to
    fit the window and centred in it (the spare width or height is split equally on both sides). */
inline constexpr float designWidth = 1000.0f;
inline constexpr float designHeight = 600.0f;

/*  A rectangle in design units. A plain value, used on the message thread. */
struct DesignRect
{
    int x, y, width, height;
};

/*  The mapping of the design space onto an editor of a given size in pixels; all arithmetic in
    single precision. A plain value, used on the message thread. */
struct DesignSpace
{
    float scale, offsetX, offsetY;

    static DesignSpace forEditorSize (int width, int height) noexcept;

    juce::AffineTransform toTransform() const noexcept;

    /*  The design rectangle in whole pixels: each of x, y, width and height scaled and rounded by
        itself (halves away from 0), so controls of equal design size keep equal pixel sizes. */
    juce::Rectangle<int> toPixels (DesignRect r) const noexcept;
};

/*  Design bounds of the controls. */
namespace layout
{
    inline constexpr DesignRect electricDiButton { 52, 184, 151, 48 };
    inline constexpr DesignRect uniAButton       { 52, 244, 151, 48 };
    inline constexpr DesignRect uniBButton       { 52, 304, 151, 48 };
    inline constexpr DesignRect wetOnlyButton    { 52, 364, 72, 30 };
    inline constexpr DesignRect bypassButton     { 131, 364, 72, 30 };
    inline constexpr DesignRect intensityKnob    { 232, 190, 161, 198 };
    inline constexpr DesignRect timingKnob       { 417, 190, 161, 198 };
    inline constexpr DesignRect widthKnob        { 602, 190, 161, 198 };
    inline constexpr DesignRect sideLevelKnob    { 790, 190, 160, 198 };
    inline constexpr DesignRect wideButton       { 790, 464, 58, 30 };
    inline constexpr DesignRect variationButton  { 855, 464, 95, 30 };
    inline constexpr DesignRect themeButton      { 60, 70, 64, 24 };
} // namespace layout

} // namespace tarnqv::ui

/*
 * Fits a fixed design area into an editor of another size, with one scale for both axes and the
 * spare space split evenly, then maps design rectangles to whole pixels.
 */
#include "editor/EditorLayout.h"

#include <cmath>

namespace tarnqv::ui
{

DesignSpace DesignSpace::forEditorSize (int width, int height) noexcept
{
    const auto w = static_cast<float> (width);
    const auto h = static_cast<float> (height);
    // The tighter axis decides: at twice designWidth and exactly designHeight the scale is 1,
    // offsetX is half of designWidth and offsetY is 0.
    const float s = juce::jmin (w / designWidth, h / designHeight);
    return { s, (w - designWidth * s) * 0.5f, (h - designHeight * s) * 0.5f };
}

juce::AffineTransform DesignSpace::toTransform() const noexcept
{
    return juce::AffineTransform::scale (scale).translated (offsetX, offsetY);
}

juce::Rectangle<int> DesignSpace::toPixels (DesignRect r) const noexcept
{
    const auto scaled = [this] (int units, float offset)
    {
        const float value = static_cast<float> (units) * scale + offset;
        return static_cast<int> (std::lround (value));
    };
    // Sizes are rounded without the offset, so equal design sizes give equal pixel sizes wherever
    // they lie.
    return { scaled (r.x, offsetX), scaled (r.y, offsetY), scaled (r.width, 0.0f), scaled (r.height, 0.0f) };
}

} // namespace tarnqv::ui

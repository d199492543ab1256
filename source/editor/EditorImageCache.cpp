/*
 * Keeps two images of an editor and repaints only their invalid parts before drawing the result.
 * Invalidation merely removes areas from the two valid lists; the next paint subtracts those lists
 * from the bounds and fills the gaps. The editor's own painting is refreshed first, because the
 * window image starts from a copy of it and adds the controls on top. Areas are kept in editor
 * pixels and converted to physical pixels for clipping.
 */
#include "editor/EditorImageCache.h"

#include <cmath>

void EditorImageCache::paint (juce::Graphics& g)
{
    const float physicalScale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto bounds = owner.getLocalBounds();
    // Rounding up keeps a partly covered last pixel: 333 editor pixels at scale 1.5 are 499.5 and
    // give 500. The minimum of 1 avoids an empty image for an editor without size.
    const int width = juce::jmax (1, (int) std::ceil ((float) bounds.getWidth() * physicalScale));
    const int height = juce::jmax (1, (int) std::ceil ((float) bounds.getHeight() * physicalScale));

    if (window.isNull() || physicalScale != scale || window.getWidth() != width || window.getHeight() != height)
    {
        scale = physicalScale;
        // The new images are not cleared, so both must be painted in full, which invalidateAll
        // below brings about.
        ownPainting = juce::Image (juce::Image::RGB, width, height, false);
        window = juce::Image (juce::Image::RGB, width, height, false);
        invalidateAll();
    }

    const auto invalidIn = [&bounds] (const juce::RectangleList<int>& valid)
    {
        juce::RectangleList<int> invalid (bounds);
        invalid.subtract (valid);
        return invalid;
    };
    if (const auto invalid = invalidIn (ownPaintingValid); ! invalid.isEmpty())
        paintOwnPainting (invalid);
    if (const auto invalid = invalidIn (windowValid); ! invalid.isEmpty())
        paintWindow (invalid);
    // Every gap has been filled by now, whatever the clip of the incoming context, so the whole
    // bounds count as valid.
    ownPaintingValid = bounds;
    windowValid = bounds;

    // Back to editor pixels: with the context's own scale, a copy of whole pixels.
    g.setColour (juce::Colours::black.withAlpha (owner.getAlpha()));
    g.drawImageTransformed (window, juce::AffineTransform::scale ((float) bounds.getWidth() / (float) width,
                                                                  (float) bounds.getHeight() / (float) height));
}

void EditorImageCache::paintOwnPainting (const juce::RectangleList<int>& area)
{
    juce::Graphics g (ownPainting);
    // The clip is set before the scale is added because its rectangles are already in physical
    // pixels.
    g.reduceClipRegion (toPhysicalPixels (area));
    g.addTransform (juce::AffineTransform::scale (scale));
    owner.paint (g);
}

void EditorImageCache::paintWindow (const juce::RectangleList<int>& area)
{
    juce::Graphics g (window);
    g.reduceClipRegion (toPhysicalPixels (area));
    // Drawn before the scale is added, so pixels are copied one to one. This also wipes the
    // controls' previous look from the area.
    g.drawImageAt (ownPainting, 0, 0);
    g.addTransform (juce::AffineTransform::scale (scale));

    // The controls as the framework paints a component's children: in order, each clipped to
    // its bounds, with its own alpha.
    for (auto* control : owner.getChildren())
    {
        if (! control->isVisible() || ! g.clipRegionIntersects (control->getBounds()))
            continue;
        const juce::Graphics::ScopedSaveState state (g);
        if (g.reduceClipRegion (control->getBounds()))
        {
            g.setOrigin (control->getPosition());
            control->paintEntireComponent (g, false);
        }
    }
    owner.paintOverChildren (g);
}

juce::RectangleList<int> EditorImageCache::toPhysicalPixels (const juce::RectangleList<int>& area) const
{
    juce::RectangleList<int> physical;
    // Rounds outwards so no touched pixel is missed: x from 1 to 4 at scale 1.5 is 1.5 to 6 and
    // becomes 1 to 6.
    for (const auto& r : area)
        physical.add ((r.toFloat() * scale).getSmallestIntegerContainer());
    return physical;
}

juce::Rectangle<int> EditorImageCache::withTouchedControls (juce::Rectangle<int> area) const
{
    // Growing over one control can reach another, so the scan repeats until nothing changes. An
    // area from 0 to 10 touching controls at 8 to 20 and 18 to 30 ends as 0 to 30. It terminates
    // because a control once included is contained from then on.
    for (bool grown = true; grown;)
    {
        grown = false;
        for (auto* control : owner.getChildren())
        {
            const auto controlBounds = control->getBounds();
            if (control->isVisible() && area.intersects (controlBounds) && ! area.contains (controlBounds))
            {
                area = area.getUnion (controlBounds);
                grown = true;
            }
        }
    }
    return area;
}

bool EditorImageCache::invalidateAll()
{
    ownPaintingValid.clear();
    windowValid.clear();
    // True lets the framework go on with the repaint.
    return true;
}

bool EditorImageCache::invalidate (const juce::Rectangle<int>& area)
{
    // The editor's own painting stays valid here, so a control's repaint does not run the editor's
    // paint again.
    windowValid.subtract (withTouchedControls (area));
    return true;
}

void EditorImageCache::invalidateOwnPainting (juce::Rectangle<int> area)
{
    const auto toTheRightEdge = area.withRight (juce::jmax (area.getRight(), owner.getWidth()));
    ownPaintingValid.subtract (toTheRightEdge);
    windowValid.subtract (withTouchedControls (toTheRightEdge));
}

void EditorImageCache::releaseResources()
{
    ownPainting = {};
    window = {};
    invalidateAll();
}

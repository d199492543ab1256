#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/*  The editor's buffered images, at the display's physical scale: one of the editor's own
    painting (backgrounds, cards, texts, read-outs) and one of the whole window, that painting
    with the controls over it, which is what the window shows until part of it is repainted. A
    control that repaints itself is drawn again over a copy of the editor's painting; the editor's
    own painting is painted again only where the editor says it changed, or whole after a repaint
    of the whole editor, a new size or a new scale.

    Every part is painted with the clips of a paint of the whole window, so the images hold the
    same pixels: the framework's renderer covers the last pixel column of a clip only by 255/256
    where a shape crosses the clip's right edge, so the editor's painting is painted again from
    the left edge of a changed area to the right edge of the window, and a control always whole.

    Thread: message thread only. */
class EditorImageCache : public juce::CachedComponentImage
{
public:
    explicit EditorImageCache (juce::Component& editor) noexcept : owner (editor) {}

    void paint (juce::Graphics&) override;
    bool invalidateAll() override;
    bool invalidate (const juce::Rectangle<int>& area) override;
    void releaseResources() override;

    /*  The editor's own painting changed in this area (editor pixels). */
    void invalidateOwnPainting (juce::Rectangle<int> area);

private:
    juce::Rectangle<int> withTouchedControls (juce::Rectangle<int> area) const;
    juce::RectangleList<int> toPhysicalPixels (const juce::RectangleList<int>& area) const;
    void paintOwnPainting (const juce::RectangleList<int>& area);
    void paintWindow (const juce::RectangleList<int>& area);

    juce::Component& owner;
    float scale = 0.0f;                          // physical pixels per editor pixel of both images
    juce::Image ownPainting, window;             // physical pixels, no alpha: the editor paints every pixel
    juce::RectangleList<int> ownPaintingValid, windowValid; // editor pixels
};

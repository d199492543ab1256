#pragma once

#include <juce_graphics/juce_graphics.h>

namespace tarnqv::ui
{

/*  The editor's two faces, Inter Regular and Inter Bold, made from the files embedded in
    TarnQVInterData. Each face is created once per process, on first use, and shared by every
    editor; the two are independent (asking only for regular text never loads the bold face).
    A face that the platform refuses is kept as it came back and never retried.

    Thread: message thread in practice; first-use creation is safe against concurrent callers. */
juce::Typeface::Ptr interRegularTypeface();
juce::Typeface::Ptr interBoldTypeface();

/*  The font every text of the editor is drawn with: Inter Regular at the given font height
    (not points). */
juce::Font fontOptions (float height);

/*  Inter Bold when bit 0 of styleFlags (juce::Font::bold) is set, else Inter Regular, at the
    given font height; the italic and underline bits have no effect. */
juce::Font fontOptions (float height, int styleFlags);

namespace detail
{
    /*  A font of one of our faces at the given height. A face that is missing or has no name
        (the platform refused the data) gives the framework's default sans-serif font of the same
        height and boldness instead. */
    juce::Font fontFromTypeface (const juce::Typeface::Ptr& face, float height, bool bold);

    /*  How many times each face has been created in this process (0 before first use, then 1). */
    int regularTypefaceLoads() noexcept;
    int boldTypefaceLoads() noexcept;
} // namespace detail

} // namespace tarnqv::ui

#include "editor/Fonts.h"

#include <TarnQVInterData.h>

#include <atomic>

namespace tarnqv::ui
{
namespace
{
    std::atomic<int> regularLoads { 0 };
    std::atomic<int> boldLoads { 0 };

    juce::Typeface::Ptr loadEmbeddedTypeface (const char* data, int sizeInBytes, std::atomic<int>& loads)
    {
        loads.fetch_add (1);
        // The resource bytes stay in read-only memory for the life of the module; this code never
        // copies them (the framework's FreeType layer on Linux keeps a copy of its own).
        auto face = juce::Typeface::createSystemTypefaceFor (data, static_cast<size_t> (sizeInBytes));

        // Load one glyph now. The framework's debug leak counters for glyphs and paths are
        // statics made on first use; made inside this face's initialisation, they are destroyed
        // after the face, so debug builds do not report its glyphs as leaked at exit.
        if (face != nullptr && face->getName().isNotEmpty())
            face->getStringWidth ("0");

        return face;
    }
} // namespace

juce::Typeface::Ptr interRegularTypeface()
{
    // Function-local static: created once, thread-safely, on the first call; whatever came back
    // stays stored, and the reference is dropped at static destruction.
    static const juce::Typeface::Ptr face = loadEmbeddedTypeface (TarnQVInterData::InterRegular_ttf,
                                                                  TarnQVInterData::InterRegular_ttfSize,
                                                                  regularLoads);
    return face;
}

juce::Typeface::Ptr interBoldTypeface()
{
    static const juce::Typeface::Ptr face = loadEmbeddedTypeface (TarnQVInterData::InterBold_ttf,
                                                                  TarnQVInterData::InterBold_ttfSize,
                                                                  boldLoads);
    return face;
}

juce::Font fontOptions (float height)
{
    return detail::fontFromTypeface (interRegularTypeface(), height, false);
}

juce::Font fontOptions (float height, int styleFlags)
{
    const bool bold = (styleFlags & juce::Font::bold) != 0;
    return detail::fontFromTypeface (bold ? interBoldTypeface() : interRegularTypeface(), height, bold);
}

namespace detail
{
    juce::Font fontFromTypeface (const juce::Typeface::Ptr& face, float height, bool bold)
    {
        // juce::Font (Typeface::Ptr) reads the face's name, and an unnamed face would make the
        // framework look a font up by an empty name: fall back to its default sans-serif instead.
        if (face == nullptr || face->getName().isEmpty())
            return juce::Font (height, bold ? juce::Font::bold : juce::Font::plain);

        // Only the height may be changed afterwards: in this framework version the style and
        // name setters drop the typeface and fall back to a system font.
        juce::Font font (face);
        font.setHeight (height);
        return font;
    }

    int regularTypefaceLoads() noexcept { return regularLoads.load(); }
    int boldTypefaceLoads() noexcept { return boldLoads.load(); }
} // namespace detail

} // namespace tarnqv::ui

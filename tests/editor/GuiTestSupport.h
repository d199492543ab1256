#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <ostream>
#include <set>

namespace juce
{
// Readable rectangles in test failures.
inline void PrintTo (const Rectangle<int>& r, std::ostream* out) { *out << r.toString(); }
} // namespace juce

namespace tarnqv::test
{

/*  Paints into an image like the framework's software renderer and records the typeface of every
    glyph drawn, so a test can see which fonts a paint really used.

    Thread: the painting thread (message thread in these tests). */
class GlyphFontRecorder : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    explicit GlyphFontRecorder (const juce::Image& target) : juce::LowLevelGraphicsSoftwareRenderer (target) {}

    void drawGlyph (int glyphNumber, const juce::AffineTransform& transform) override
    {
        const auto& font = getFont();
        typefaces.insert (font.getTypefacePtr().get());
        ++glyphs;
        juce::LowLevelGraphicsSoftwareRenderer::drawGlyph (glyphNumber, transform);
    }

    std::set<const juce::Typeface*> typefaces;
    int glyphs = 0;
};

/*  ARGB value of one pixel of an image. */
inline juce::uint32 pixelAt (const juce::Image& image, int x, int y)
{
    return image.getPixelAt (x, y).getARGB();
}

/*  Largest difference of one channel between two colours. */
int channelDistance (juce::Colour a, juce::Colour b);

/*  Checks that a pixel has the expected colour within a small tolerance per channel. */
::testing::AssertionResult pixelMatches (const juce::Image& image, int x, int y, juce::uint32 expected,
                                         int tolerance = 0);

/*  The folder in the build tree where tests leave their images. */
juce::File snapshotFolder();

/*  Writes an image as a PNG file; true on success. */
bool writePng (const juce::Image& image, const juce::File& file);

} // namespace tarnqv::test

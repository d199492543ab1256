/*
 * Checks the embedded Inter files from raw data up to the fonts the editor draws with: lookup by
 * resource name, one shared typeface per face loaded on first use, and fontOptions choosing
 * between them. The load counters belong to the whole process, so tests that run earlier in the
 * same process affect them. The last test covers the fallback when a typeface cannot be used.
 */
#include "GuiTestSupport.h"

#include "editor/Fonts.h"

#include <TarnQVInterData.h>

#include <cstring>

namespace
{
namespace ui = tarnqv::ui;

TEST (InterResources, LookupByResourceNameOnly)
{
    // A null data pointer with size 0 stands for a name that must not be found, including the null
    // name and a file name.
    struct Case { const char* name; const char* data; int size; };
    const Case cases[] = {
        { "InterRegular_ttf", TarnQVInterData::InterRegular_ttf, TarnQVInterData::InterRegular_ttfSize },
        { "InterBold_ttf", TarnQVInterData::InterBold_ttf, TarnQVInterData::InterBold_ttfSize },
        { nullptr, nullptr, 0 },
        { "", nullptr, 0 },
        { "InterRegular.ttf", nullptr, 0 },
    };

    for (const auto& c : cases)
    {
        // Starts at -1 so that a failed lookup has to write 0 itself.
        int size = -1;
        // Compares the addresses, not the text, so the lookup must return the embedded array
        // itself.
        EXPECT_EQ (TarnQVInterData::getNamedResource (c.name, size), c.data) << (c.name ? c.name : "(null)");
        EXPECT_EQ (size, c.size) << (c.name ? c.name : "(null)");
    }

    EXPECT_STREQ (TarnQVInterData::getNamedResourceOriginalFilename ("InterBold_ttf"), "InterBold.ttf");
    EXPECT_STREQ (TarnQVInterData::getNamedResourceOriginalFilename ("InterRegular_ttf"), "InterRegular.ttf");
    // The lookup is case-sensitive.
    EXPECT_EQ (TarnQVInterData::getNamedResourceOriginalFilename ("interbold_ttf"), nullptr);
}

TEST (InterResources, HoldTrueTypeFiles)
{
    // The web builds of Inter 4.000: TrueType outlines (sfnt version 1.0).
    for (const char* data : { TarnQVInterData::InterRegular_ttf, TarnQVInterData::InterBold_ttf })
        EXPECT_EQ (std::memcmp (data, "\x00\x01\x00\x00", 4), 0);
    // Exact byte counts, so replacing a font file means updating these numbers too.
    EXPECT_EQ (TarnQVInterData::InterRegular_ttfSize, 322720);
    EXPECT_EQ (TarnQVInterData::InterBold_ttfSize, 326704);
}

TEST (InterTypefaces, RegularAloneNeverLoadsTheBoldFace)
{
    // Once loaded, the bold face stays counted, so this can only be tested if no earlier test in
    // the process asked for it.
    if (ui::detail::boldTypefaceLoads() != 0)
        GTEST_SKIP() << "the bold face was loaded earlier in this process";

    const auto regular = ui::fontOptions (12.0f);
    EXPECT_EQ (regular.getTypefacePtr(), ui::interRegularTypeface());
    // Italic has no face of its own here and must not lead to the bold one.
    EXPECT_EQ (ui::fontOptions (12.0f, juce::Font::italic).getTypefacePtr(), ui::interRegularTypeface());
    EXPECT_EQ (ui::detail::boldTypefaceLoads(), 0);
    EXPECT_EQ (ui::detail::regularTypefaceLoads(), 1);

    // The first request for bold is what loads it.
    const auto bold = ui::fontOptions (12.0f, juce::Font::bold);
    EXPECT_EQ (bold.getTypefacePtr(), ui::interBoldTypeface());
    EXPECT_EQ (ui::detail::boldTypefaceLoads(), 1);
}

TEST (InterTypefaces, AreCreatedOnceAndShared)
{
    const auto regular = ui::interRegularTypeface();
    const auto bold = ui::interBoldTypeface();
    ASSERT_NE (regular, nullptr);
    ASSERT_NE (bold, nullptr);

    EXPECT_EQ (regular->getName(), "Inter");
    EXPECT_EQ (regular->getStyle(), "Regular");
    EXPECT_EQ (bold->getName(), "Inter");
    EXPECT_EQ (bold->getStyle(), "Bold");

    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (ui::interRegularTypeface(), regular);
        EXPECT_EQ (ui::interBoldTypeface(), bold);
    }
    // Holds whichever tests ran before, as repeated requests never raise the count above one.
    EXPECT_EQ (ui::detail::regularTypefaceLoads(), 1);
    EXPECT_EQ (ui::detail::boldTypefaceLoads(), 1);
}

TEST (FontOptions, ChooseTheFaceByTheBoldBitOnly)
{
    // `bold` is the expected outcome; the flags combine bits, so bold with italic must still give
    // the bold face.
    struct Case { int styleFlags; bool bold; };
    for (auto c : { Case { juce::Font::plain, false }, Case { juce::Font::bold, true },
                    Case { juce::Font::bold | juce::Font::italic, true }, Case { juce::Font::italic, false },
                    Case { juce::Font::underlined, false } })
    {
        const auto font = ui::fontOptions (14.0f, c.styleFlags);
        EXPECT_EQ (font.getTypefacePtr(), c.bold ? ui::interBoldTypeface() : ui::interRegularTypeface())
            << "flags " << c.styleFlags;
        EXPECT_FLOAT_EQ (font.getHeight(), 14.0f);
        EXPECT_EQ (font.isBold(), c.bold);
        // Italic and underline are dropped from the font, not merely ignored when the face is
        // chosen.
        EXPECT_FALSE (font.isItalic());
        EXPECT_FALSE (font.isUnderlined());
    }

    EXPECT_EQ (ui::fontOptions (14.0f, juce::Font::italic), ui::fontOptions (14.0f));
    EXPECT_EQ (ui::fontOptions (9.2f).getTypefacePtr(), ui::interRegularTypeface());
    EXPECT_FLOAT_EQ (ui::fontOptions (9.2f).getHeight(), 9.2f);
}

TEST (FontOptions, AFaceThePlatformRefusedFallsBackToTheDefaultSansSerif)
{
    // A platform that cannot read the data gives back no face or a face without a name (the
    // framework's CustomTypeface stands in for the latter).
    const juce::Typeface::Ptr unnamed (new juce::CustomTypeface());
    ASSERT_TRUE (unnamed->getName().isEmpty());

    // Both forms of failure, a face without a name and no face at all, must end in the same
    // fallback.
    for (const auto& face : { unnamed, juce::Typeface::Ptr() })
    {
        for (bool bold : { false, true })
        {
            const auto font = ui::detail::fontFromTypeface (face, 13.0f, bold);
            EXPECT_EQ (font.getTypefaceName(), juce::Font::getDefaultSansSerifFontName());
            EXPECT_FLOAT_EQ (font.getHeight(), 13.0f);
            // The fallback keeps the requested height and weight, so only the face differs.
            EXPECT_EQ (font.isBold(), bold);
            EXPECT_NE (font.getTypefacePtr(), unnamed);

            // No pixels are checked; the point is that drawing with the fallback font works at
            // all.
            juce::Image image (juce::Image::ARGB, 120, 30, true);
            juce::Graphics g (image);
            g.setFont (font);
            g.drawText ("BRIMOLUSK", image.getBounds(), juce::Justification::centred, true);
        }
    }
}
} // namespace

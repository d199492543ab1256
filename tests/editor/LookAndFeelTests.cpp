/*
 * Tests the colours, button drawing and popup menu of the look-and-feel, partly as plain geometry
 * and partly by painting into an image and reading pixels back. Two theme states matter
 * throughout: the process-wide flag, which colourOf reads at each call, and the copy that each
 * look-and-feel keeps. Constructing a look-and-feel or calling setLightTheme writes both, so a
 * test does that first and only then asks colourOf for the expected colours.
 */
#include "GuiTestSupport.h"

#include "editor/Fonts.h"
#include "editor/LookAndFeel.h"
#include "editor/Palette.h"

namespace
{
namespace ui = tarnqv::ui;
namespace palette = tarnqv::ui::palette;
using tarnqv::test::pixelMatches;

constexpr ui::PaletteRole allRoles[] = { palette::windowBackground, palette::panelFill, palette::cardFill,
                                         palette::cardOutline, palette::controlOutline, palette::fieldFill,
                                         palette::textPrimary, palette::textSecondary, palette::accent,
                                         palette::positive };

TEST (Palette, RolesResolveThroughTheProcessWideFlagAtUse)
{
    for (const auto role : allRoles)
    {
        // The same role is resolved twice with only the flag changed between, which shows that no
        // colour is cached.
        ui::gLightTheme = false;
        EXPECT_EQ (ui::colourOf (role).getARGB(), role.dark);
        ui::gLightTheme = true;
        EXPECT_EQ (ui::colourOf (role).getARGB(), role.light);
    }
    // The flag outlives this test, so it is put back to dark for whichever test runs next.
    ui::gLightTheme = false;

    // Every role changes with the skin except the two signal colours.
    for (const auto role : allRoles)
    {
        // The signal colours are recognised by their dark value. The check works both ways: they
        // must be equal in both skins, and the other roles must differ.
        const bool signal = role.dark == palette::accent.dark || role.dark == palette::positive.dark;
        EXPECT_EQ (role.dark != role.light, ! signal) << juce::String::toHexString (static_cast<int> (role.dark));
    }
}

TEST (LookAndFeelTheme, KeepsItsOwnCopyBesideTheProcessWideFlag)
{
    // Starts from light, so that the switch to dark by the constructor can be seen.
    ui::gLightTheme = true;
    TarnDoublerLookAndFeel first;
    EXPECT_FALSE (ui::gLightTheme) << "constructing a look-and-feel selects the dark palette";
    EXPECT_FALSE (first.isLightTheme());

    first.setLightTheme (true);
    EXPECT_TRUE (ui::gLightTheme);
    EXPECT_TRUE (first.isLightTheme());

    TarnDoublerLookAndFeel second;
    EXPECT_FALSE (ui::gLightTheme);
    EXPECT_TRUE (first.isLightTheme()) << "another look-and-feel must not change this one's own choice";
    EXPECT_FALSE (second.isLightTheme());
}

TEST (ButtonFace, InsetsAndPressOffset)
{
    struct Case { juce::Rectangle<int> bounds; bool down; juce::Rectangle<float> face; };
    // The face is inset by 0.8 on each side: 151 - 1.6 = 149.4 and 48 - 1.6 = 46.4. Pressing moves
    // it down by 0.7, from 0.8 to 1.5, without changing its size. A side shorter than 1.6 gives
    // zero, not a negative length: 1 - 1.6 = -0.6 becomes 0.
    const Case cases[] = {
        { { 0, 0, 151, 48 }, false, { 0.8f, 0.8f, 149.4f, 46.4f } },
        { { 0, 0, 151, 48 }, true, { 0.8f, 1.5f, 149.4f, 46.4f } },
        { { 0, 0, 1, 40 }, false, { 0.8f, 0.8f, 0.0f, 38.4f } },
        { { 0, 0, 30, 1 }, true, { 0.8f, 1.5f, 28.4f, 0.0f } },
    };
    for (const auto& c : cases)
    {
        const auto face = ui::buttonFaceBounds (c.bounds, c.down);
        EXPECT_NEAR (face.getX(), c.face.getX(), 1.0e-5f);
        EXPECT_NEAR (face.getY(), c.face.getY(), 1.0e-5f);
        EXPECT_NEAR (face.getWidth(), c.face.getWidth(), 1.0e-4f);
        EXPECT_NEAR (face.getHeight(), c.face.getHeight(), 1.0e-4f);
    }
}

// A text button painted by the look-and-feel over an opaque red background.
juce::Image paintButton (TarnDoublerLookAndFeel& laf, const juce::String& text, bool toggled, bool themeSelector,
                         int width = 151, int height = 48)
{
    juce::TextButton button (text);
    button.setLookAndFeel (&laf);
    button.setSize (width, height);
    button.setToggleState (toggled, juce::dontSendNotification);
    // The marker is a component property, so it has to be set before painting, when the
    // look-and-feel reads it.
    if (themeSelector)
        button.getProperties().set ("themeSelector", true);

    juce::Image image (juce::Image::ARGB, width, height, true);
    {
        juce::Graphics g (image);
        // Pure red has no green or blue, so whatever shows through a translucent face is easy to
        // tell from the face itself.
        g.fillAll (juce::Colours::red);
        button.paintEntireComponent (g, true);
    }
    button.setLookAndFeel (nullptr);
    return image;
}

// Pixels of the image within a tolerance of a colour, inside an area.
int countPixelsNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance)
{
    // The right and bottom edges are exclusive, and the area must lie inside the image.
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (tarnqv::test::channelDistance (image.getPixelAt (x, y), colour) <= tolerance)
                ++count;
    return count;
}

TEST (ButtonBackground, UntoggledFaceIsOpaqueAndToggledFaceTranslucent)
{
    TarnDoublerLookAndFeel laf;
    for (bool light : { false, true })
    {
        laf.setLightTheme (light);

        // Sample the face left of the caption, half-way down.
        const auto untoggled = paintButton (laf, "UNI A", false, false);
        // Red showing through would lift red far above green; a difference under 40 leaves room
        // for the tint of the fill only.
        EXPECT_LT (untoggled.getPixelAt (20, 24).getRed() - untoggled.getPixelAt (20, 24).getGreen(), 40)
            << "an untoggled face is opaque cardFill, no red shows through";

        const auto toggled = paintButton (laf, "UNI A", true, false);
        const auto face = toggled.getPixelAt (20, 24);
        // Both conditions are needed: high red proves that the background shows through, and blue
        // above 30 proves that some accent was laid over it, as the background alone has none.
        EXPECT_GT (face.getRed(), 150) << "a toggled face is accent at a low alpha over what lies below";
        EXPECT_GT (face.getBlue(), 30);

        // The toggled outline is opaque accent: its centre line runs at x = 0.8.
        EXPECT_TRUE (pixelMatches (toggled, 0, 24, palette::accent.dark, 40));
    }
}

TEST (ButtonText, ColourByMarkerThenToggleState)
{
    TarnDoublerLookAndFeel laf;
    // Centred in the default 151 x 48 button, with 40 pixels free at the left and right and 14
    // above and below. This keeps the outline, which may use the accent too, out of the count.
    const juce::Rectangle<int> captionArea (40, 14, 71, 20);

    struct Case { bool light, toggled, themeSelector; ui::PaletteRole expected; };
    const Case cases[] = {
        { false, false, false, palette::textSecondary }, { false, true, false, palette::textPrimary },
        { false, false, true, palette::accent },         { false, true, true, palette::accent },
        { true, false, false, palette::textSecondary },  { true, true, false, palette::textPrimary },
        { true, false, true, palette::accent },
    };
    for (const auto& c : cases)
    {
        // Must come before colourOf below, as it also sets the flag through which the expected
        // colour is resolved.
        laf.setLightTheme (c.light);
        const auto image = paintButton (laf, "LIGHT", c.toggled, c.themeSelector);
        const auto expected = ui::colourOf (c.expected);
        // Glyph edges are blended with the face, so only the solid cores of the strokes come near
        // the text colour. A handful of such pixels is enough.
        EXPECT_GT (countPixelsNear (image, captionArea, expected, 12), 8)
            << "light " << c.light << " toggled " << c.toggled << " marker " << c.themeSelector;
        if (c.expected.dark == palette::accent.dark)
        {
            EXPECT_EQ (countPixelsNear (image, captionArea, ui::colourOf (palette::textPrimary), 12), 0);
        }
    }
}

TEST (PopupMenuLayout, ItemAndSeparatorGeometry)
{
    // The highlight is inset by 4 and 2. The text starts at 32 and ends with the highlight at 196.
    // The tick is a 6 x 6 box around (16, 8), where 8 is the highlight's centre in whole numbers:
    // 2 + 13 / 2.
    const auto item = ui::popupItemLayout ({ 0, 0, 200, 17 });
    EXPECT_EQ (item.highlight, juce::Rectangle<int> (4, 2, 192, 13));
    EXPECT_EQ (item.text, juce::Rectangle<int> (32, 2, 164, 13));
    EXPECT_EQ (item.tick, juce::Rectangle<float> (13.0f, 5.0f, 6.0f, 6.0f));
    EXPECT_EQ (item.shortcut, juce::Rectangle<int> (12, 2, 176, 13));
    EXPECT_EQ (item.arrow, juce::Point<float> (186.0f, 8.0f));

    const auto moved = ui::popupItemLayout ({ 10, 40, 200, 17 });
    EXPECT_EQ (moved.text, juce::Rectangle<int> (42, 42, 164, 13));
    EXPECT_EQ (moved.tick.getCentre(), juce::Point<float> (26.0f, 48.0f)) << "16 right of the item, on the highlight's centre";

    // Too small an item gives empty areas, not negative ones: the highlight is 22 wide, less than
    // the 28 between its left edge and the text, and its height of 3 - 4 becomes 0.
    EXPECT_EQ (ui::popupItemLayout ({ 0, 0, 30, 3 }).text.getWidth(), 0);
    EXPECT_EQ (ui::popupItemLayout ({ 0, 0, 30, 3 }).highlight.getHeight(), 0);

    // The rule is one pixel high at half the height, 40 + 10 / 2 = 45, and inset by 10 on both
    // sides.
    EXPECT_EQ (ui::popupSeparatorRule ({ 0, 40, 200, 10 }), juce::Rectangle<int> (10, 45, 180, 1));
    EXPECT_EQ (ui::popupSeparatorRule ({ 0, 40, 20, 10 }).getWidth(), 0);
}

TEST (PopupMenuItem, HighlightOnlyWhenActiveAndDimmedTextWhenInactive)
{
    TarnDoublerLookAndFeel laf;
    const juce::Rectangle<int> area (0, 0, 200, 24);
    // Resolved after the look-and-feel was constructed, so it is the dark colour.
    const auto background = ui::colourOf (palette::fieldFill);

    auto paintItem = [&] (bool active, bool highlighted, bool ticked)
    {
        juce::Image image (juce::Image::ARGB, area.getWidth(), area.getHeight(), true);
        juce::Graphics g (image);
        g.fillAll (background);
        laf.drawPopupMenuItem (g, area, false, active, highlighted, ticked, false, "VAR 1", {}, nullptr, nullptr);
        return image;
    };

    // The expected colour is computed by the same blend, accent at 0.14 over the background. It is
    // sampled at x = 160, inside the highlight but right of the short caption.
    const auto highlightedColour = background.overlaidWith (ui::colourOf (palette::accent).withAlpha (0.14f));
    EXPECT_TRUE (pixelMatches (paintItem (true, true, false), 160, 12, highlightedColour.getARGB(), 2));
    EXPECT_TRUE (pixelMatches (paintItem (false, true, false), 160, 12, background.getARGB()));

    const auto ticked = paintItem (true, false, true);
    EXPECT_TRUE (pixelMatches (ticked, 16, 12, palette::accent.dark, 2)) << "the tick dot";
    EXPECT_TRUE (pixelMatches (paintItem (true, false, false), 16, 12, background.getARGB()));

    const juce::Rectangle<int> textArea (32, 2, 60, 20);
    EXPECT_GT (countPixelsNear (paintItem (true, false, false), textArea, ui::colourOf (palette::textPrimary), 12), 8);
    const auto dimmed = background.overlaidWith (ui::colourOf (palette::textSecondary).withAlpha (0.45f));
    const auto inactive = paintItem (false, false, false);
    // The wide tolerance makes this the stricter check: no pixel may even come close to the
    // primary text colour.
    EXPECT_EQ (countPixelsNear (inactive, textArea, ui::colourOf (palette::textPrimary), 40), 0);
    EXPECT_GT (countPixelsNear (inactive, textArea, dimmed, 6), 8);
}

TEST (PopupMenuFont, IsInterBoldAtThirteen)
{
    TarnDoublerLookAndFeel laf;
    const auto font = laf.getPopupMenuFont();
    // Compares typeface pointers, so a substitute font of the same name would fail.
    EXPECT_EQ (font.getTypefacePtr(), ui::interBoldTypeface());
    EXPECT_FLOAT_EQ (font.getHeight(), 13.0f);
}
} // namespace

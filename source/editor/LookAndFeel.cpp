/*
 * Paints text buttons and popup menus in the current skin when JUCE asks for them. The draw
 * methods hold no state of their own between calls: colours are resolved through colourOf at paint
 * time, and the button shading follows the skin stored by setLightTheme, so a new skin shows at
 * the next paint. Positions of the button face and the menu parts come from the free functions at
 * the end, which depend on nothing but their arguments. Shapes are laid from back to front, so the
 * order of the drawing calls matters.
 */
#include "editor/LookAndFeel.h"

#include "editor/Fonts.h"
#include "editor/Palette.h"

namespace ui = tarnqv::ui;
namespace palette = tarnqv::ui::palette;

namespace
{
// Shared by shadow, face and outline, so that their corners follow the same curve.
constexpr float buttonCornerSize = 8.0f;

// Button shading, light / dark skin of the look-and-feel's own choice.
struct ButtonShading
{
    // The two tables below fill these fields by position, so a reordering here must be repeated
    // there. The alphas replace a colour's opacity; the brighten and darken values are amounts for
    // juce::Colour::brighter and darker.
    float toggledAlpha, highlightBrighten, shadowAlpha, faceTopBrighten, faceBottomDarken,
          topLightAlpha, outlineDarken;
};

constexpr ButtonShading lightButtons { 0.20f, 0.035f, 0.12f, 0.10f, 0.08f, 0.42f, 0.24f };
constexpr ButtonShading darkButtons  { 0.16f, 0.07f,  0.23f, 0.07f, 0.13f, 0.13f, 0.34f };
} // namespace

TarnDoublerLookAndFeel::TarnDoublerLookAndFeel()
{
    setLightTheme (false);
}

TarnDoublerLookAndFeel::~TarnDoublerLookAndFeel() = default;

// Nothing is repainted here; the caller does that afterwards, as the editor's applyTheme does.
void TarnDoublerLookAndFeel::setLightTheme (bool light)
{
    lightTheme = light;
    ui::gLightTheme = light;
}

void TarnDoublerLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                                   const juce::Colour&, bool shouldDrawButtonAsHighlighted,
                                                   bool shouldDrawButtonAsDown)
{
    const auto& shading = lightTheme ? lightButtons : darkButtons;
    const auto face = ui::buttonFaceBounds (button.getLocalBounds(), shouldDrawButtonAsDown);
    const bool toggled = button.getToggleState();

    // A toggled face is translucent, so the shadow and whatever lies behind the button tint it; an
    // untoggled one is opaque.
    auto base = toggled ? ui::colourOf (palette::accent).withAlpha (shading.toggledAlpha)
                        : ui::colourOf (palette::cardFill);
    if (shouldDrawButtonAsHighlighted)
        base = base.brighter (shading.highlightBrighten);

    // Drawn before the face, which is laid over it and leaves mainly the lower 1.5 units showing.
    g.setColour (juce::Colours::black.withAlpha (shading.shadowAlpha));
    g.fillRoundedRectangle (face.translated (0.0f, 1.5f), buttonCornerSize);

    g.setGradientFill (juce::ColourGradient (base.brighter (shading.faceTopBrighten), face.getCentreX(), face.getY(),
                                             base.darker (shading.faceBottomDarken), face.getCentreX(), face.getBottom(),
                                             false));
    g.fillRoundedRectangle (face, buttonCornerSize);

    g.setColour (juce::Colours::white.withAlpha (shouldDrawButtonAsDown ? 0.05f : shading.topLightAlpha));
    // One unit below the top, a corner of radius 8 begins about 4.1 units in, so an inset of 6
    // keeps the line inside the face.
    g.drawLine (face.getX() + 6.0f, face.getY() + 1.0f, face.getRight() - 6.0f, face.getY() + 1.0f, 0.9f);

    if (toggled)
    {
        g.setColour (ui::colourOf (palette::accent));
        g.drawRoundedRectangle (face, buttonCornerSize, 1.5f);
    }
    else
    {
        g.setColour (base.darker (shading.outlineDarken).withAlpha (0.9f));
        g.drawRoundedRectangle (face, buttonCornerSize, 1.0f);
    }
}

void TarnDoublerLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    // The theme switch is marked so that its caption stands out in the accent colour.
    const bool themeSelector = button.getProperties().getWithDefault ("themeSelector", false);
    // The theme mark takes precedence over the toggle state.
    const auto role = themeSelector ? palette::accent
                                    : (button.getToggleState() ? palette::textPrimary : palette::textSecondary);

    g.setColour (ui::colourOf (role));
    g.setFont (ui::fontOptions (14.0f, juce::Font::bold));
    // The caption is centred in the full bounds, not in the face, so it stays still while a
    // pressed face moves down.
    g.drawText (button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, true);
}

void TarnDoublerLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    // The half-unit inset keeps the one-unit outline inside the window: at width 200 the stroke is
    // centred on 0.5 and 199.5 and covers 0 to 200.
    const juce::Rectangle<float> area (0.5f, 0.5f, static_cast<float> (width) - 1.0f, static_cast<float> (height) - 1.0f);
    g.setColour (ui::colourOf (palette::fieldFill));
    g.fillRoundedRectangle (area, 8.0f);
    g.setColour (ui::colourOf (palette::controlOutline));
    g.drawRoundedRectangle (area, 8.0f, 1.0f);
}

void TarnDoublerLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area,
                                                bool isSeparator, bool isActive, bool isHighlighted,
                                                bool isTicked, bool hasSubMenu, const juce::String& text,
                                                const juce::String& shortcutKeyText, const juce::Drawable*,
                                                const juce::Colour* textColour)
{
    if (isSeparator)
    {
        g.setColour (ui::colourOf (palette::cardOutline));
        g.fillRect (ui::popupSeparatorRule (area));
        return;
    }

    const auto layout = ui::popupItemLayout (area);

    if (isActive && isHighlighted)
    {
        g.setColour (ui::colourOf (palette::accent).withAlpha (0.14f));
        g.fillRoundedRectangle (layout.highlight.toFloat(), 6.0f);
    }

    // A colour given by the caller wins even for an inactive item, which then isn't dimmed.
    if (textColour != nullptr)
        g.setColour (*textColour);
    else
        g.setColour (isActive ? ui::colourOf (palette::textPrimary)
                              : ui::colourOf (palette::textSecondary).withAlpha (0.45f));
    g.setFont (ui::fontOptions (13.0f, juce::Font::bold));
    g.drawText (text, layout.text, juce::Justification::centredLeft, true);

    if (isTicked)
    {
        g.setColour (ui::colourOf (palette::accent));
        g.fillEllipse (layout.tick);
    }

    if (shortcutKeyText.isNotEmpty())
    {
        g.setColour (ui::colourOf (palette::textSecondary));
        g.setFont (ui::fontOptions (11.0f));
        g.drawText (shortcutKeyText, layout.shortcut, juce::Justification::centredRight, true);
    }

    if (hasSubMenu)
    {
        const auto a = layout.arrow.x;
        const auto m = layout.arrow.y;
        juce::Path arrow;
        arrow.addTriangle (a - 3.0f, m - 5.0f, a - 3.0f, m + 5.0f, a + 3.0f, m);
        g.setColour (ui::colourOf (palette::textSecondary));
        g.fillPath (arrow);
    }
}

// Keep this equal to the item font in drawPopupMenuItem: JUCE measures items with it, so a smaller
// font here could cut their text short.
juce::Font TarnDoublerLookAndFeel::getPopupMenuFont()
{
    return ui::fontOptions (13.0f, juce::Font::bold);
}

namespace tarnqv::ui
{

// A 100 x 30 button at the origin gets a face at (0.8, 0.8) of 98.4 x 28.4. Pressed, it ends at
// 29.9, still within the bounds.
juce::Rectangle<float> buttonFaceBounds (juce::Rectangle<int> localBounds, bool isDown) noexcept
{
    const auto bounds = localBounds.toFloat();
    return { bounds.getX() + 0.8f,
             bounds.getY() + 0.8f + (isDown ? 0.7f : 0.0f),
             juce::jmax (0.0f, bounds.getWidth() - 1.6f),
             juce::jmax (0.0f, bounds.getHeight() - 1.6f) };
}

// For a 200 x 24 item at the origin, the highlight is (4, 2, 192, 20), the text runs from 32 to
// 196 and the shortcut from 12 to 188. Sizes are clamped at 0 for tiny areas; positions are not.
PopupItemLayout popupItemLayout (juce::Rectangle<int> area) noexcept
{
    const auto x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    const juce::Rectangle<int> r (x + 4, y + 2, juce::jmax (w - 8, 0), juce::jmax (h - 4, 0));

    PopupItemLayout layout;
    layout.highlight = r;
    layout.text = { x + 32, y + 2, juce::jmax (w - 36, 0), r.getHeight() };
    layout.shortcut = { x + 12, y + 2, juce::jmax (w - 24, 0), r.getHeight() };
    // The minus 1 is the 2-unit top inset less the dot's radius of 3: at height 24 the dot spans 9
    // to 15, centred on 12.
    layout.tick = { static_cast<float> (x + 13), static_cast<float> (y + r.getHeight() / 2 - 1), 6.0f, 6.0f };
    layout.arrow = { static_cast<float> (r.getRight() - 10), static_cast<float> (r.getY() + r.getHeight() / 2) };
    return layout;
}

// A width of 200 gives a rule of 180 starting at 10; at 20 or less the rule is empty.
juce::Rectangle<int> popupSeparatorRule (juce::Rectangle<int> area) noexcept
{
    const auto width = juce::jmax (area.getWidth() - 20, 0);
    return { area.getX() + area.getWidth() / 2 - width / 2, area.getY() + area.getHeight() / 2, width, 1 };
}

} // namespace tarnqv::ui

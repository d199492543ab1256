#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/*  The editor's look: text buttons, the popup menu and the rotary knobs in the dark or light
    skin. Palette colours always come from the process-wide gLightTheme; this look-and-feel's own
    copy of the choice, lightTheme, decides the button shading and everything about the knobs, so
    two open editors in different skins each keep their own buttons' shading and knobs.

    Implemented in LookAndFeel.cpp and KnobDrawing.cpp (the rotary knobs).

    Thread: message thread only. */
class TarnDoublerLookAndFeel : public juce::LookAndFeel_V4
{
public:
    /*  Dark skin; also sets the process-wide gLightTheme to false. */
    TarnDoublerLookAndFeel();
    ~TarnDoublerLookAndFeel() override;

    /*  Selects the skin of this look-and-feel and of the process-wide palette. */
    void setLightTheme (bool light);
    bool isLightTheme() const noexcept { return lightTheme; }

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&,
                         bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator,
                            bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                            const juce::String& text, const juce::String& shortcutKeyText,
                            const juce::Drawable* icon, const juce::Colour* textColour) override;
    juce::Font getPopupMenuFont() override;

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle,
                           juce::Slider&) override;

private:
    bool lightTheme = false;

    JUCE_DECLARE_NON_COPYABLE (TarnDoublerLookAndFeel)
};

namespace tarnqv::ui
{

/*  Where the look-and-feel puts things, in the component's own units. */

/*  The face of a text button: its bounds inset by 0.8 on every side (never negative), moved a
    further 0.7 down while pressed. */
juce::Rectangle<float> buttonFaceBounds (juce::Rectangle<int> localBounds, bool isDown) noexcept;

/*  The parts of one popup-menu item drawn in the given area. A plain value, used on the message
    thread. */
struct PopupItemLayout
{
    juce::Rectangle<int> highlight;   // the rounded highlight of an active, highlighted item
    juce::Rectangle<int> text;        // the item's text, left-aligned
    juce::Rectangle<int> shortcut;    // the shortcut-key text, right-aligned
    juce::Rectangle<float> tick;      // the dot of a ticked item
    juce::Point<float> arrow;         // the submenu arrow: x of its tip minus 3, y of its centre
};

PopupItemLayout popupItemLayout (juce::Rectangle<int> area) noexcept;

/*  The one-unit rule of a separator item. */
juce::Rectangle<int> popupSeparatorRule (juce::Rectangle<int> area) noexcept;

} // namespace tarnqv::ui

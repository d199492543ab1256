#pragma once

#include <juce_graphics/juce_graphics.h>

namespace tarnqv::ui
{

/*  The process-wide skin flag: true while the light palette is selected, false (dark) when the
    module is loaded. One flag for every editor of the process; written by the look-and-feel's
    setLightTheme and by an editor's theme switch, read wherever a palette role is resolved.

    Thread: message thread only. */
extern bool gLightTheme;

/*  One colour role of the editor: its 32-bit ARGB value in each skin. A constant value, read on
    the message thread. */
struct PaletteRole
{
    juce::uint32 dark;
    juce::uint32 light;
};

/*  The role's colour in the skin gLightTheme selects at this moment. */
inline juce::Colour colourOf (PaletteRole role) noexcept
{
    return juce::Colour (gLightTheme ? role.light : role.dark);
}

namespace palette
{
    inline constexpr PaletteRole windowBackground { 0xff11171d, 0xffdfe4e7 }; // the whole window
    inline constexpr PaletteRole panelFill        { 0xff171d24, 0xffeef2f4 }; // the main panel
    inline constexpr PaletteRole cardFill         { 0xff131920, 0xffd7dee3 }; // cards, pills, untoggled button faces
    inline constexpr PaletteRole cardOutline      { 0xff33404d, 0xff9eabb4 }; // card outlines, footer rule, menu separators
    inline constexpr PaletteRole controlOutline   { 0xff303a45, 0xff87949d }; // panel, value boxes, pills, popup menu
    inline constexpr PaletteRole fieldFill        { 0xff10161d, 0xffe8edef }; // value boxes, popup-menu background
    inline constexpr PaletteRole textPrimary      { 0xffedf2f7, 0xff172029 }; // primary text, toggled and active items
    inline constexpr PaletteRole textSecondary    { 0xff9ca8b7, 0xff35434d }; // secondary text, untoggled and inactive items
    inline constexpr PaletteRole accent           { 0xff2793ff, 0xff2793ff }; // accent blue: toggles, highlights, read-outs
    inline constexpr PaletteRole positive         { 0xff48d26b, 0xff48d26b }; // green status dots
} // namespace palette

} // namespace tarnqv::ui

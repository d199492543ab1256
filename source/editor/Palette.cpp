#include "editor/Palette.h"

namespace tarnqv::ui
{
bool gLightTheme = false;
} // namespace tarnqv::ui

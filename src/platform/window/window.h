// The window back end of the PC: the 80x25 text mode drawn in an SDL2 window with a bitmap code
// page 437 font, keys from SDL's key events. The program starts it, then the machine on it.
#pragma once

#include <string>

#include "platform/pc/backend.h"

namespace tavoline::window {

// Loads the font and SDL2's video and opens the window, at the largest whole multiple of the
// text mode that fits the screen: the back end to start the machine on. On failure (no
// display, no font, no SDL2, a window that cannot be opened) nullptr, with `why` (one line),
// and nothing has been touched.
const pc::Backend *start(std::string &why);

} // namespace tavoline::window

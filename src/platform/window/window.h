// The window back end of the PC: the 80x25 text mode drawn in an SDL2 window with a bitmap code
// page 437 font, keys from SDL's key events. The program opens it before it starts the machine.
#pragma once

#include <string>

#include "platform/pc/backend.h"

namespace tavoline::window {

// Loads the font and SDL2's video and opens the window, at the largest whole multiple of the
// text mode that fits the screen. False, with `why` (one line), when there is no display, no
// font, no SDL2, or the window cannot be opened; then nothing has been touched.
bool open(std::string &why);

// The back end to start the machine on, once open has succeeded.
const pc::Backend &backend();

} // namespace tavoline::window

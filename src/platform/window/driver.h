// The choice of SDL's video driver: only the drivers of the displays that the environment names,
// never one that shows nothing unless it is asked for by name, and a message that names the
// displays when none opens.
#pragma once

#include <string>

#include "platform/pc/sdl.h"

namespace tavoline::window {

// True when the environment names a display (DISPLAY or WAYLAND_DISPLAY).
bool hasdisplay();

// Starts SDL's video on the driver of a display that the environment names (SDL_VIDEODRIVER,
// when set, has the last word). False with `why` when none opens, or when the one that opened
// shows nothing on any screen and was not asked for by name; SDL's video is then closed again.
bool opendriver(const pc::SdlLibrary &sdl, std::string &why);

// A name from the environment as a message shows it: what a terminal would take for its own
// (an escape sequence) is shown as '?'.
std::string printable(const char *text);

} // namespace tavoline::window

// Game pads in the window: SDL's game controllers, opened as they are plugged in (and those
// already there), the first Diroz's and the second Ruva's (pc/padkeys.h says what each press
// is). A window without a pad reads none and waits as it did.
#pragma once

#include "platform/pc/sdl.h"

namespace tavoline::window {

// Starts SDL's game controllers; without them (no joystick support) the window has no pads.
void startpads(const pc::SdlLibrary &sdl);

// Closes the pads and SDL's game controllers.
void stoppads();

// Handles a pad's event (plugged in, pulled out, a button, the left stick) with `cells` shown
// (nullptr before the first picture); true when it pushed a key.
bool padevent(const SDL_Event &event, const unsigned char *cells);

// A pad is open: the wait reads SDL's events often, as a pad's come through SDL's own reading.
bool padsopen();

} // namespace tavoline::window

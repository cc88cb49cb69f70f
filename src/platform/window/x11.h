// The window's own dealings with the X server, where SDL's video runs on X11: the connection that
// the window's wait sleeps on, and the way out when the server goes away. Xlib is loaded at run
// time, as SDL is, and only here: the program does not link it, so that a game in a terminal
// never loads it, and no other file of the window sees its headers (whose macros, such as None
// and Success, would clash with the game's names).
#pragma once

#include "platform/pc/sdl.h"

namespace tavoline::window::x11 {

// Takes the X connection under SDL's `window`: true when SDL's video is X11 and Xlib loads. From
// then on, `lost` runs (on the game's thread, inside whatever call to Xlib found the connection
// broken) when the server goes away; it must not return, and it must ask nothing more of the
// server or of SDL's video.
bool attach(SDL_Window *window, void (*lost)());

// The connection's descriptor, readable when the server has sent something.
int connection();

// True when Xlib has already read events from the connection that wait in its queue: the
// descriptor no longer says so, and a wait must not sleep on them. Asks nothing of the server.
bool queued();

// Sends what Xlib holds in its buffer, so that nothing waits for the next request.
void flush();

} // namespace tavoline::window::x11

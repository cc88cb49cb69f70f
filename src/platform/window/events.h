// The window's events and waits: SDL's events handled (keys, a close, an expose), the wait of
// the back end, which sleeps on the X connection under X11 and in SDL elsewhere, and the signals
// that end the program handed to the game's thread.
#pragma once

#include "platform/pc/backend.h"

namespace tavoline::window {

// The back end's wait (pc/backend.h).
bool wait(pc::Clock::time_point deadline, bool untilkey);

// Starts the thread that takes the signals that end the program and hands each to the game's
// thread, through the wait's pipe under X11, as an SDL event elsewhere.
void watchsignals();

// Under X11 the wait sleeps on the X connection itself; elsewhere, or without a pipe, in SDL.
void waitonconnection();

// The X server went away under the game: the way out without asking it anything more.
[[noreturn]] void lostdisplay();

} // namespace tavoline::window

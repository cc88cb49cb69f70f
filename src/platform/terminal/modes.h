// The terminal's modes while the game has it, and everything given back when it ends: the
// settings, the terminal's own screen, the cursor, stderr. A handler for the signals the kernel
// sends for a fault gives them back too, so that even a crash leaves the terminal as it was.
#pragma once

#include <string>

#include "platform/terminal/caps.h"

namespace tavoline::terminal {

// Reads the terminal's settings and makes the game's from them and from `caps`; installs the
// crash handlers. Once, after the device is open.
void startmodes(const Caps &caps);

// The game's modes: the settings at once, and the bytes that set the screen up (its own screen,
// no wrap) into `out`, to go with the picture that follows, in the same write.
void takemodes(std::string &out);

// The terminal's own modes again, if the game had it. Async-signal-safe.
void givebackmodes();

// True while the terminal is in the game's modes.
bool modestaken();

// What libraries write on stderr would land on the picture: it goes nowhere until it is
// brought back. A stderr that is not a terminal (a log file) is left alone.
void sendstderraway();
void bringstderrback();

} // namespace tavoline::terminal

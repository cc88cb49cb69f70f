// Keys from the tty: the bytes the terminal sends, decoded into the PC's keys (pc/keys.h) and put
// into the machine's keyboard buffer.
#pragma once

#include <cstddef>

#include "platform/pc/backend.h"

namespace tavoline::terminal {

// Reads the Esc delay from the environment (ESCDELAY, in milliseconds, as curses programs do).
void startkeyboard();

// Decodes bytes the terminal sent (a read's worth; a sequence may be split across reads).
void takekeys(const unsigned char *bytes, std::size_t length);

// When an incomplete sequence must be taken as it stands if no byte follows (a lone Esc);
// time_point::max() when none is pending.
pc::Clock::time_point keysdue();

// Decodes an incomplete sequence whose time is up.
void flushkeysifdue(pc::Clock::time_point now);

} // namespace tavoline::terminal

// The terminal back end: the program starts it, then the machine on it, before the game runs;
// the machine's way out gives the terminal back. Everything else the game needs comes through
// platform/platform.h.
#pragma once

#include <string>

#include "platform/pc/backend.h"

namespace tavoline::terminal {

struct Options {
    int outfd = 1; // the terminal to draw on; keys are read from the same terminal
};

// Takes over the terminal: the back end to start the machine on. On failure (not a terminal,
// a terminal type that cannot address its cursor) nullptr, with `error` (one line), the
// terminal untouched.
const pc::Backend *start(const Options &options, std::string &error);

} // namespace tavoline::terminal

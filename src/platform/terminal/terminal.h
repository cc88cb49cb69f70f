// The terminal back end: the program calls start before the game runs; the machine's finish
// gives the terminal back. Everything else the game needs comes through platform/platform.h.
#pragma once

namespace tavoline::terminal {

struct Options {
    int volume = 100; // 0..100; 0 opens no audio device and loads no audio library
    int outfd = 1;    // the terminal to draw on; keys are read from the same terminal
};

// Takes over the terminal and starts the machine on it. On failure (not a terminal, a terminal
// type that cannot address its cursor) it writes one line on stderr and returns false, the
// terminal untouched.
bool start(const Options &options);

} // namespace tavoline::terminal

// Starting and stopping the terminal platform: the program calls start before the game runs and
// stop after it. Everything else the game needs comes through platform/platform.h.
#pragma once

namespace tavoline::terminal {

struct Options {
    bool mute = false; // no audio device is opened; the game's timing stays the same
    int infd = 0;      // the terminal to read keys from
    int outfd = 1;     // the terminal to draw on
};

// Takes over the terminal: display thread, keyboard, speaker, signals. On failure (no terminal,
// a terminal type curses cannot drive) it writes one line on stderr and returns false.
bool start(const Options &options);

// Gives the terminal back as it was. Safe to call more than once and from any thread.
void stop();

} // namespace tavoline::terminal

// What the terminal can do, read from its terminfo entry once at start: the strings that move
// the cursor, set colours and switch modes, each already expanded where it takes no parameter.
#pragma once

#include <string>

#include "platform/terminal/colours.h"

namespace tavoline::terminal {

struct Caps {
    // Cursor motion; empty where the terminal has none. Parameterised ones go through tparm.
    std::string cup, hpa, vpa, cuf, cub, cuu, cud; // with parameters
    std::string cuf1, cub1, cuu1, cud1, cr, home;  // one step
    std::string civis, cnorm, smcup, rmcup, clear;
    std::string sgr0, bold, rev, blink;
    std::string rmam, smam;
    bool am = false;   // writing the last column wraps
    bool xenl = false; // ... but only at the next character, so the last cell can be written
    ColourDepth depth = ColourDepth::none;
    std::string fg[16]; // setaf for each PC colour, as terminalcolours() maps it
    std::string bg[16];
};

// Reads the entry of $TERM for the terminal on fd; false (and `error` set) when there is none or
// it cannot address the cursor, which the game needs.
bool loadcaps(int fd, Caps &caps, std::string &error);

// A parameterised string with its numbers filled in (tparm).
std::string expand(const std::string &cap, int a);
std::string expand(const std::string &cap, int a, int b);

} // namespace tavoline::terminal

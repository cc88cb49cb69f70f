// What the terminal can do, read from its terminfo entry once at start: the strings that move
// the cursor, set colours and switch modes, each already expanded where it takes no parameter.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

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
    // The parameterised strings already filled in: a frame asks for the same few motions again
    // and again, and tparm reads its format anew at every call.
    mutable std::unordered_map<std::uint64_t, std::string> filled;
};

// Reads the entry of $TERM for the terminal on fd; false (and `error` set) when there is none or
// it cannot address the cursor, which the game needs.
bool loadcaps(int fd, Caps &caps, std::string &error);

// A parameterised string with its numbers filled in (tparm).
std::string expand(const std::string &cap, int a);
std::string expand(const std::string &cap, int a, int b);

// The same for one of `caps`' own strings, kept for the next time it is asked for.
const std::string &filled(const Caps &caps, const std::string Caps::*cap, int a, int b = -1);

} // namespace tavoline::terminal

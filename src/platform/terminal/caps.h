// What the terminal can do, read from its terminfo entry once at start: the strings that move
// the cursor, set colours and switch modes, each already expanded where it takes no parameter.
#pragma once

#include <string>
#include <vector>

#include "platform/terminal/colours.h"

namespace tavoline::terminal {

struct Caps {
    // Cursor motion; empty where the terminal has none. Parameterised ones go through tparm.
    std::string cup, hpa, vpa, cuf, cub, cuu, cud; // with parameters
    std::string cuf1, cub1, cuu1, cud1, cr, home;  // one step
    std::string civis, cnorm, smcup, rmcup, clear;
    std::string sgr0, bold, rev, blink;
    std::string rmam, smam;
    // The status line (the title of a terminal emulator), where the entry has one: its start and
    // end around the text, and its taking away; empty without `hs`.
    std::string tsl, fsl, dsl;
    bool am = false;   // writing the last column wraps
    bool xenl = false; // ... but only at the next character, so the last cell can be written
    ColourDepth depth = ColourDepth::none;
    std::string fg[16]; // setaf for each PC colour, as terminalcolours() maps it
    std::string bg[16];
    // The parameterised strings already filled in: a frame asks for the same few motions again
    // and again, and tparm reads its format anew at every call. In tables indexed by the
    // parameters, each string found in one step: a move looks up eight or so, each one a cache
    // miss or two after the game's sleep, where a hash map's node took several.
    struct Filled {
        bool known = false;
        std::string text;
    };
    mutable std::vector<std::vector<Filled>> filledcup; // by row, then column
    mutable std::vector<Filled> filledone[6];           // hpa vpa cuf cub cuu cud, by number
    mutable std::string unkept;                         // one filled in for no table
};

// Reads the entry of $TERM for the terminal on fd; false (and `error` set) when there is none or
// it cannot address the cursor, which the game needs.
bool loadcaps(int fd, Caps &caps, std::string &error);

// A parameterised string with its numbers filled in (tparm).
std::string expand(const std::string &cap, int a);
std::string expand(const std::string &cap, int a, int b);

// One of `caps`' own motions with its numbers filled in, kept for the next time it is asked for:
// cup with a row and a column, the others with one number (a column, a row or a count).
enum class Motion { cup, hpa, vpa, cuf, cub, cuu, cud };
const std::string &filled(const Caps &caps, Motion motion, int a, int b = -1);

} // namespace tavoline::terminal

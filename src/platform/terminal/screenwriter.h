// The bytes that bring a terminal from the picture it shows to the next one: the cells that
// changed, each with the least it needs (the shortest cursor motion, only the attributes the
// terminal does not already have, only the background for a blank). Pure: it writes into a
// string, so that what a frame costs can be tested byte by byte.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"
#include "platform/terminal/caps.h"

namespace tavoline::terminal {

struct ScreenWriter {
    const Caps *caps = nullptr;
    bool unicode = true;    // UTF-8 glyphs, else ASCII stand-ins
    int rows = SCREEN_ROWS; // the terminal's size
    int cols = SCREEN_COLS;
    std::uint32_t sent[SCREEN_CELLS] = {}; // what each cell shows, or NOT_SENT
    // The cells the last frame was written from, so that a row unchanged since is passed over
    // whole: a move changes a few cells of one or two rows. Not valid after forgetscreen.
    unsigned char given[SCREEN_BYTES] = {};
    bool givenvalid = false;
    // Where the terminal's cursor is; unknown after a wrap or before the first motion.
    bool cursorknown = false;
    int row = 0;
    int col = 0;
    // The attributes the terminal has now; unknown until the first reset.
    bool sgrknown = false;
    TermColours sgr{-1, -1, false, false, false};
    int cursorstate = -1; // -1 unknown, 0 hidden, 1 shown
};

// Forgets what the terminal shows: the next frame draws every cell (after a clear or a resize).
void forgetscreen(ScreenWriter &writer);

// Appends the bytes for the cells and the cursor (x, y from 1) to `out`. The picture is centred
// in a terminal larger than 80x25; the caller makes sure it is not smaller.
void writeframe(ScreenWriter &writer, const unsigned char *cells, int cursorx, int cursory,
                bool cursorshown, std::string &out);

// Appends a clear screen, after which the writer knows nothing shown.
void writeclear(ScreenWriter &writer, std::string &out);

// Appends the message asking for a larger terminal, centred on as many lines as it needs.
void writetoosmall(ScreenWriter &writer, std::string &out);

// The glyph a terminal shows for a code page 437 code (stand-ins outside UTF-8).
std::string glyph(unsigned char code, bool unicode);

} // namespace tavoline::terminal

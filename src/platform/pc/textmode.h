// The VGA's 80x25 text mode drawn into pixels: 720x400 dots, each cell 9 dots by 16 lines, the
// 16 colours of the attribute byte, the blink bit and the blinking hardware cursor.
#pragma once

#include <array>
#include <bitset>
#include <chrono>
#include <cstdint>

#include "platform/pc/font.h"

namespace tavoline::pc {

inline constexpr int TEXT_COLUMNS = 80;
inline constexpr int TEXT_ROWS = 25;
inline constexpr int CELL_WIDTH_DOTS = 9; // the VGA's 720-dot line: 8 of the font and one more
inline constexpr int CELL_HEIGHT_LINES = GLYPH_HEIGHT_LINES;
inline constexpr int SCREEN_WIDTH_DOTS = TEXT_COLUMNS * CELL_WIDTH_DOTS;  // 720
inline constexpr int SCREEN_HEIGHT_LINES = TEXT_ROWS * CELL_HEIGHT_LINES; // 400
inline constexpr int SCREEN_PIXELS = SCREEN_WIDTH_DOTS * SCREEN_HEIGHT_LINES;
inline constexpr int TEXT_CELL_BYTES = 2 * TEXT_COLUMNS * TEXT_ROWS; // character, attribute

// The line and block characters, whose ninth dot repeats the eighth so that they join their
// neighbours (the VGA's line graphics mode); every other character has a blank ninth dot.
inline constexpr int LINE_GRAPHICS_FIRST = 192;
inline constexpr int LINE_GRAPHICS_LAST = 223;

// The cursor of the VGA's 80x25 mode: an underline on lines 13 and 14 of the cell (the BIOS's
// cursor start and end registers), in the colour of the cell's character.
inline constexpr int CURSOR_FIRST_LINE = 13;
inline constexpr int CURSOR_LAST_LINE = 14;

// The blink rates: the adapter counts frames of its 70 Hz vertical refresh; the cursor turns on
// or off every 8 frames, blinking characters every 16.
inline constexpr double VERTICAL_REFRESH_HZ = 70.086;
inline constexpr auto CURSOR_BLINK_HALF_PERIOD =
    std::chrono::nanoseconds(static_cast<long long>(8 * 1e9 / VERTICAL_REFRESH_HZ));
inline constexpr auto TEXT_BLINK_HALF_PERIOD = 2 * CURSOR_BLINK_HALF_PERIOD;

// Line `line` (0..15) of code `code` as 9 dots, the leftmost in bit 8.
unsigned glyphrow9(const Font &font, unsigned char code, int line);

struct Cursor {
    int x = 1; // column and row, counted from 1 as the console library does
    int y = 1;
    bool shown = false;
};

// What blinks is at its visible half now.
struct BlinkPhase {
    bool cursoron = true;
    bool texton = true;
};

// The phase `elapsed` after the blink counters started.
BlinkPhase blinkphase(std::chrono::nanoseconds elapsed);

// What blinks on the screen: the cursor (shown, on the screen), characters whose attribute has
// bit 7 set.
struct Blinking {
    bool cursor = false;
    bool text = false;
    bool operator==(const Blinking &) const = default;
};
Blinking blinking(const unsigned char *cells, const Cursor &cursor);

// The next moment after `elapsed`, counted like it from the start of the blink counters, at
// which something that blinks turns on or off; nanoseconds::max() when nothing blinks. Only
// that moment needs a frame: a hidden cursor wakes nothing.
std::chrono::nanoseconds nextblinkturn(std::chrono::nanoseconds elapsed, Blinking what);

// Draws the 80x25 cells (character, attribute) into `pixels`, SCREEN_WIDTH_DOTS by
// SCREEN_HEIGHT_LINES, row by row, as 0xAARRGGBB. Bit 7 of an attribute is the blink bit: the
// background is colours 0..7 and the character shows only in the visible half of the blink.
void drawtext(const Font &font, const unsigned char *cells, const Cursor &cursor, BlinkPhase phase,
              std::uint32_t *pixels);

// What the pixels show, so that a frame draws only the cells that look different.
struct DrawnText {
    std::array<unsigned char, TEXT_CELL_BYTES> cells{};
    int cursorcell = -1; // the cell whose cursor is drawn; -1 when none is
    bool texton = true;  // the blinking characters are drawn
    bool valid = false;  // false: the pixels hold nothing yet, every cell is drawn
};

// The cells drawn again, row by row, a bit a column.
using ChangedCells = std::array<std::bitset<TEXT_COLUMNS>, TEXT_ROWS>;

// Columns `first` to `last` of a row.
struct ColumnSpan {
    int first = 0;
    int last = -1;
    bool operator==(const ColumnSpan &) const = default;
};

// The changed cells of one row as runs of neighbours, left to right: what is scaled and sent
// to the window system, a rectangle a run. A row changed in more than MOST_RUNS places is one
// run from its first change to its last, which bounds the rectangles of a frame; 20 keeps the
// sixteen stars of a row of the intro's ring apart.
inline constexpr int MOST_RUNS = 20;
struct Runs {
    std::array<ColumnSpan, MOST_RUNS> spans{};
    int count = 0;
};
Runs changedruns(const std::bitset<TEXT_COLUMNS> &row);

// Draws into `pixels` (as drawtext) the cells that look different from what `drawn` says they
// show: another character or attribute, the cursor come or gone, a blinking character at the
// other half of its blink. Then `drawn` is what they show; returns the cells drawn.
ChangedCells drawchanged(const Font &font, const unsigned char *cells, const Cursor &cursor,
                         BlinkPhase phase, DrawnText &drawn, std::uint32_t *pixels);

} // namespace tavoline::pc

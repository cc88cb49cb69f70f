#include "platform/pc/textmode.h"

#include <algorithm>

#include "platform/pc/palette.h"

namespace tavoline::pc {

namespace {

constexpr std::uint32_t OPAQUE = 0xFF000000;
constexpr unsigned char BLINK_BIT = 0x80;

std::uint32_t colour(int number) {
    return OPAQUE | pc::pcrgb(number);
}

// The cell that shows the cursor now, or -1.
int cursorcell(const Cursor &cursor, BlinkPhase phase) {
    const bool visible = cursor.shown && phase.cursoron && cursor.x >= 1 &&
                         cursor.x <= TEXT_COLUMNS && cursor.y >= 1 && cursor.y <= TEXT_ROWS;
    return visible ? (cursor.y - 1) * TEXT_COLUMNS + cursor.x - 1 : -1;
}

} // namespace

unsigned glyphrow9(const Font &font, unsigned char code, int line) {
    const unsigned eight = font.glyphs[code][static_cast<std::size_t>(line)];
    const bool repeat = code >= LINE_GRAPHICS_FIRST && code <= LINE_GRAPHICS_LAST;
    return (eight << 1) | (repeat ? (eight & 1) : 0);
}

namespace {

// Each of the 512 rows of 9 dots as masks, all ones where a dot is lit: a row of a cell is drawn
// from its pattern as bg ^ ((fg ^ bg) & mask), with no branch for each dot.
using DotMasks = std::array<std::array<std::uint32_t, CELL_WIDTH_DOTS>, 1u << CELL_WIDTH_DOTS>;
constexpr DotMasks makedotmasks() {
    DotMasks masks{};
    for (std::size_t row = 0; row < masks.size(); ++row) {
        for (std::size_t dot = 0; dot < CELL_WIDTH_DOTS; ++dot) {
            masks[row][dot] = ((row >> (CELL_WIDTH_DOTS - 1 - dot)) & 1) != 0 ? 0xFFFFFFFFu : 0;
        }
    }
    return masks;
}
constexpr DotMasks DOT_MASKS = makedotmasks();

void drawcell(const Font &font, const unsigned char *cells, int cell, bool hascursor, bool texton,
              std::uint32_t *pixels) {
    const unsigned char code = cells[2 * cell];
    const unsigned char attribute = cells[2 * cell + 1];
    const bool blinking = (attribute & BLINK_BIT) != 0;
    const std::uint32_t fg = colour(attribute & 0x0F);
    const std::uint32_t bg = colour((attribute >> 4) & (blinking ? 0x07 : 0x0F));
    const bool textshown = !blinking || texton;
    const int row = cell / TEXT_COLUMNS;
    const int column = cell % TEXT_COLUMNS;
    const std::uint32_t flip = fg ^ bg;
    std::uint32_t *out =
        pixels + row * CELL_HEIGHT_LINES * SCREEN_WIDTH_DOTS + column * CELL_WIDTH_DOTS;
    for (int line = 0; line < CELL_HEIGHT_LINES; ++line, out += SCREEN_WIDTH_DOTS) {
        unsigned dots = textshown ? glyphrow9(font, code, line) : 0;
        if (hascursor && line >= CURSOR_FIRST_LINE && line <= CURSOR_LAST_LINE) {
            dots = (1u << CELL_WIDTH_DOTS) - 1;
        }
        const auto &mask = DOT_MASKS[dots];
        for (std::size_t dot = 0; dot < CELL_WIDTH_DOTS; ++dot) {
            out[dot] = bg ^ (flip & mask[dot]);
        }
    }
}

} // namespace

BlinkPhase blinkphase(std::chrono::nanoseconds elapsed) {
    return {
        .cursoron = (elapsed / CURSOR_BLINK_HALF_PERIOD) % 2 == 0,
        .texton = (elapsed / TEXT_BLINK_HALF_PERIOD) % 2 == 0,
    };
}

Blinking blinking(const unsigned char *cells, const Cursor &cursor) {
    Blinking what{.cursor = cursorcell(cursor, BlinkPhase{}) >= 0};
    for (int i = 0; i < TEXT_COLUMNS * TEXT_ROWS && !what.text; ++i) {
        what.text = (cells[2 * i + 1] & BLINK_BIT) != 0;
    }
    return what;
}

std::chrono::nanoseconds nextblinkturn(std::chrono::nanoseconds elapsed, Blinking what) {
    // The text turns at every other turn of the cursor.
    const std::chrono::nanoseconds period = what.cursor ? CURSOR_BLINK_HALF_PERIOD
                                            : what.text ? TEXT_BLINK_HALF_PERIOD
                                                        : std::chrono::nanoseconds::zero();
    if (period == std::chrono::nanoseconds::zero()) {
        return std::chrono::nanoseconds::max();
    }
    return (std::max(elapsed, std::chrono::nanoseconds::zero()) / period + 1) * period;
}

void drawtext(const Font &font, const unsigned char *cells, const Cursor &cursor, BlinkPhase phase,
              std::uint32_t *pixels) {
    const int withcursor = cursorcell(cursor, phase);
    for (int cell = 0; cell < TEXT_COLUMNS * TEXT_ROWS; ++cell) {
        drawcell(font, cells, cell, cell == withcursor, phase.texton, pixels);
    }
}

ChangedCells drawchanged(const Font &font, const unsigned char *cells, const Cursor &cursor,
                         BlinkPhase phase, DrawnText &drawn, std::uint32_t *pixels) {
    const int withcursor = cursorcell(cursor, phase);
    const bool blinkturned = drawn.texton != phase.texton;
    ChangedCells changed;
    for (int cell = 0; cell < TEXT_COLUMNS * TEXT_ROWS; ++cell) {
        const std::size_t at = 2 * static_cast<std::size_t>(cell);
        const bool differs = !drawn.valid || cells[at] != drawn.cells[at] ||
                             cells[at + 1] != drawn.cells[at + 1] ||
                             (blinkturned && (cells[at + 1] & BLINK_BIT) != 0) ||
                             (cell == withcursor) != (cell == drawn.cursorcell);
        if (!differs) {
            continue;
        }
        drawcell(font, cells, cell, cell == withcursor, phase.texton, pixels);
        drawn.cells[at] = cells[at];
        drawn.cells[at + 1] = cells[at + 1];
        changed[static_cast<std::size_t>(cell / TEXT_COLUMNS)].set(
            static_cast<std::size_t>(cell % TEXT_COLUMNS));
    }
    drawn.cursorcell = withcursor;
    drawn.texton = phase.texton;
    drawn.valid = true;
    return changed;
}

Runs changedruns(const std::bitset<TEXT_COLUMNS> &row) {
    Runs runs;
    for (int column = 0; column < TEXT_COLUMNS; ++column) {
        if (!row.test(static_cast<std::size_t>(column))) {
            continue;
        }
        if (runs.count > 0 &&
            runs.spans[static_cast<std::size_t>(runs.count - 1)].last == column - 1) {
            runs.spans[static_cast<std::size_t>(runs.count - 1)].last = column;
        } else if (runs.count < MOST_RUNS) {
            runs.spans[static_cast<std::size_t>(runs.count++)] = {column, column};
        } else {
            // Too many: one run from the first change to the last.
            int last = TEXT_COLUMNS - 1;
            while (!row.test(static_cast<std::size_t>(last))) {
                --last;
            }
            runs.spans[0].last = last;
            runs.count = 1;
            break;
        }
    }
    return runs;
}

} // namespace tavoline::pc

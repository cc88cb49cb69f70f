#include "platform/window/textmode.h"

#include "platform/terminal/colours.h"

namespace tavoline::window {

namespace {

constexpr std::uint32_t OPAQUE = 0xFF000000;
constexpr unsigned char BLINK_BIT = 0x80;

std::uint32_t colour(int pc) {
    return OPAQUE | terminal::pcrgb(pc);
}

} // namespace

unsigned glyphrow9(const Font &font, unsigned char code, int line) {
    const unsigned eight = font.glyphs[code][static_cast<std::size_t>(line)];
    const bool repeat = code >= LINE_GRAPHICS_FIRST && code <= LINE_GRAPHICS_LAST;
    return (eight << 1) | (repeat ? (eight & 1) : 0);
}

BlinkPhase blinkphase(std::chrono::nanoseconds elapsed) {
    return {
        .cursoron = (elapsed / CURSOR_BLINK_HALF_PERIOD) % 2 == 0,
        .texton = (elapsed / TEXT_BLINK_HALF_PERIOD) % 2 == 0,
    };
}

bool anyblinking(const unsigned char *cells, const Cursor &cursor) {
    if (cursor.shown) {
        return true;
    }
    for (int i = 0; i < TEXT_COLUMNS * TEXT_ROWS; ++i) {
        if ((cells[2 * i + 1] & BLINK_BIT) != 0) {
            return true;
        }
    }
    return false;
}

void drawtext(const Font &font, const unsigned char *cells, const Cursor &cursor, BlinkPhase phase,
              std::uint32_t *pixels) {
    const bool cursorvisible = cursor.shown && phase.cursoron && cursor.x >= 1 &&
                               cursor.x <= TEXT_COLUMNS && cursor.y >= 1 && cursor.y <= TEXT_ROWS;
    for (int row = 0; row < TEXT_ROWS; ++row) {
        for (int column = 0; column < TEXT_COLUMNS; ++column) {
            const unsigned char *const cell = cells + 2 * (row * TEXT_COLUMNS + column);
            const unsigned char code = cell[0];
            const unsigned char attribute = cell[1];
            const bool blinking = (attribute & BLINK_BIT) != 0;
            const std::uint32_t fg = colour(attribute & 0x0F);
            const std::uint32_t bg = colour((attribute >> 4) & (blinking ? 0x07 : 0x0F));
            const bool textshown = !blinking || phase.texton;
            const bool hascursor = cursorvisible && column == cursor.x - 1 && row == cursor.y - 1;
            std::uint32_t *out =
                pixels + row * CELL_HEIGHT_LINES * SCREEN_WIDTH_DOTS + column * CELL_WIDTH_DOTS;
            for (int line = 0; line < CELL_HEIGHT_LINES; ++line, out += SCREEN_WIDTH_DOTS) {
                unsigned dots = textshown ? glyphrow9(font, code, line) : 0;
                if (hascursor && line >= CURSOR_FIRST_LINE && line <= CURSOR_LAST_LINE) {
                    dots = (1u << CELL_WIDTH_DOTS) - 1;
                }
                for (int dot = 0; dot < CELL_WIDTH_DOTS; ++dot) {
                    out[dot] = (dots >> (CELL_WIDTH_DOTS - 1 - dot)) & 1 ? fg : bg;
                }
            }
        }
    }
}

} // namespace tavoline::window

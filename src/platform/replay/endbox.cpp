#include "platform/replay/endbox.h"

#include <cstddef>

namespace tavoline::replay {

namespace {

// Code page 437's double-line box, bright white on blue: unlike any cell of the game's boxes.
constexpr unsigned char CORNER_TOP_LEFT = 0xC9;
constexpr unsigned char CORNER_TOP_RIGHT = 0xBB;
constexpr unsigned char CORNER_BOTTOM_LEFT = 0xC8;
constexpr unsigned char CORNER_BOTTOM_RIGHT = 0xBC;
constexpr unsigned char LINE_ACROSS = 0xCD;
constexpr unsigned char LINE_DOWN = 0xBA;
constexpr unsigned char ATTRIBUTE = 0x1F;

constexpr std::size_t TEXT_LENGTH = sizeof ENDBOX_TEXT - 1;
static_assert(TEXT_LENGTH + 4 == ENDBOX_COLS, "one blank each side of the text, inside the frame");
static_assert(ENDBOX_ROWS == 3, "a frame around one line of text");

} // namespace

void showendbox(EndBox &box, const char *text) {
    gettext(ENDBOX_LEFT, ENDBOX_TOP, ENDBOX_RIGHT, ENDBOX_BOTTOM, box.under);
    unsigned char cells[sizeof box.under];
    const auto put = [&cells](int row, int col, unsigned char character) {
        unsigned char *const cell = &cells[(row * ENDBOX_COLS + col) * 2];
        cell[0] = character;
        cell[1] = ATTRIBUTE;
    };
    const int last = ENDBOX_COLS - 1;
    for (int col = 0; col <= last; ++col) {
        const bool edge = col == 0 || col == last;
        put(0, col, col == 0 ? CORNER_TOP_LEFT : col == last ? CORNER_TOP_RIGHT : LINE_ACROSS);
        put(1, col, edge ? LINE_DOWN : ' ');
        put(2, col,
            col == 0      ? CORNER_BOTTOM_LEFT
            : col == last ? CORNER_BOTTOM_RIGHT
                          : LINE_ACROSS);
    }
    for (std::size_t i = 0; i < TEXT_LENGTH; ++i) {
        put(1, static_cast<int>(i) + 2, static_cast<unsigned char>(text[i]));
    }
    puttext(ENDBOX_LEFT, ENDBOX_TOP, ENDBOX_RIGHT, ENDBOX_BOTTOM, cells);
}

void hideendbox(const EndBox &box) {
    puttext(ENDBOX_LEFT, ENDBOX_TOP, ENDBOX_RIGHT, ENDBOX_BOTTOM, box.under);
}

} // namespace tavoline::replay

// The one drawer of the boxes the program itself shows over the game's picture (the replay's end
// box, a remote's "Leave (Y/N)?"): one line of text in a frame of code page 437's double lines,
// in one attribute. Header-only: the replay and the network both draw it, on either machine.
#pragma once

#include <cstring>

namespace tavoline::pc {

inline constexpr int FRAMEDBOX_ROWS = 3;

// Fills `cells` (FRAMEDBOX_ROWS rows of `cols` cells, row by row, two bytes a cell, as puttext
// takes them) with the frame and, on its middle row after one blank, `text`; blanks fill the rest.
inline void drawframedbox(unsigned char *cells, int cols, const char *text,
                          unsigned char attribute) {
    constexpr unsigned char CORNER_TOP_LEFT = 0xC9;
    constexpr unsigned char CORNER_TOP_RIGHT = 0xBB;
    constexpr unsigned char CORNER_BOTTOM_LEFT = 0xC8;
    constexpr unsigned char CORNER_BOTTOM_RIGHT = 0xBC;
    constexpr unsigned char LINE_ACROSS = 0xCD;
    constexpr unsigned char LINE_DOWN = 0xBA;
    const auto put = [&](int row, int col, unsigned char character) {
        unsigned char *const cell = &cells[(row * cols + col) * 2];
        cell[0] = character;
        cell[1] = attribute;
    };
    const int last = cols - 1;
    const auto length = static_cast<int>(std::strlen(text));
    for (int col = 0; col <= last; ++col) {
        const bool edge = col == 0 || col == last;
        put(0, col, col == 0 ? CORNER_TOP_LEFT : col == last ? CORNER_TOP_RIGHT : LINE_ACROSS);
        const bool intext = !edge && col - 2 >= 0 && col - 2 < length;
        put(1, col, edge ? LINE_DOWN : intext ? static_cast<unsigned char>(text[col - 2]) : ' ');
        put(2, col,
            col == 0      ? CORNER_BOTTOM_LEFT
            : col == last ? CORNER_BOTTOM_RIGHT
                          : LINE_ACROSS);
    }
}

} // namespace tavoline::pc

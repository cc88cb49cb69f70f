// The window's picture made from the text mode's 720x400 dots: each dot and line repeated the
// fewest whole times that reach the picture's size, then smoothed down to it, so that every
// line keeps the same height and only its edges are blended (a whole multiple blends nothing).
// Drawn a part at a time: a frame scales only the dots that changed.
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/pc/layout.h"

namespace tavoline::pc {

// One column (or row) of the picture: source dot (or line) `first` blended with `second`,
// `weight` parts of TAP_WEIGHT_ONE the second's.
inline constexpr int TAP_WEIGHT_BITS = 8;
inline constexpr int TAP_WEIGHT_ONE = 1 << TAP_WEIGHT_BITS;
struct Tap {
    int first = 0;
    int second = 0;
    int weight = 0;
    bool operator==(const Tap &) const = default;
};

// The `size` taps across a picture made from `source` dots: each dot repeated
// wholerepeat(source, size) times, then sampled at the centre of each of the `size` pixels
// between its two nearest repeated dots, as a linear filter does.
std::vector<Tap> scaletaps(int source, int size);

// How a window of `width` x `height` pixels shows the dots.
struct Scaler {
    int width = 0;
    int height = 0;
    Rect picture;             // where the dots go, letterboxed in the window
    std::vector<Tap> columns; // one per column of the picture
    std::vector<Tap> rows;    // one per row
    int columnrepeat = 0;     // each dot this many columns, blending none; 0 when it is not so
    // The columns (rows) of the picture that each text column (row) touches, as first and one
    // past the last, counted from the picture's edge: where a changed cell is drawn again.
    std::array<std::pair<int, int>, TEXT_COLUMNS> cellcolumns{};
    std::array<std::pair<int, int>, TEXT_ROWS> cellrows{};
};
Scaler makescaler(int width, int height);
// The same with the dots filling `picture` of the window, whatever its size and shape.
Scaler makescaler(int width, int height, Rect picture);

// The part of the window (in its pixels) that shows something of the dots in `dots` (in dots
// and lines): every pixel whose taps touch them. Empty when `dots` is.
Rect shownarea(const Scaler &scaler, Rect dots);

// The same for the cells `first` to `last` of text row `row`, from the scaler's tables.
Rect cellsarea(const Scaler &scaler, int row, int first, int last);

// The parts of the window that show the changed cells, as sent to the window system: a
// rectangle for each run of a row's changed cells (changedruns), joined with the one above it
// where that covers the same columns (a side of the intro's ring, a worm going down), so that a
// column of changes is one rectangle.
struct ChangedAreas {
    std::array<Rect, TEXT_ROWS * MOST_RUNS> rects{};
    int count = 0;
};
ChangedAreas changedareas(const Scaler &scaler, const ChangedCells &changed);

// Draws the part `area` of the window (inside the picture) from `dots`, SCREEN_WIDTH_DOTS by
// SCREEN_HEIGHT_LINES as 0xAARRGGBB, into `window`, whose lines are `pitch` pixels apart.
void scalearea(const Scaler &scaler, const std::uint32_t *dots, Rect area, std::uint32_t *window,
               int pitch);

} // namespace tavoline::pc

#include "board/scrmap.h"

#include "game/game.h"
#include "screen/video.h"

namespace tavoline {

namespace {

std::uint8_t blockedch(int r) {
    return (r % 2 == 0) ? CH_UPPER : CH_LOWER;
}

// The glyph of a character cell from its two halves: a blocked half always shows, an upper and a
// lower half block make a full block, and a space or a digit shows only when neither half is
// blocked. Two halves holding the same half block show that half block.
std::uint8_t glyph(std::uint8_t ch, std::uint8_t sisch) {
    if (isblocked(ch)) {
        return isblocked(sisch) && sisch != ch ? CH_FULL : ch;
    }
    return isblocked(sisch) ? sisch : ch;
}

} // namespace

void setscrmap() {
    for (int r = 0; r < BOARD_HALFROWS; ++r) {
        for (int c = 0; c < BOARD_COLS; ++c) {
            CHARMAP &cell = game.scrmap[r][c];
            cell.ch = CH_EMPTY;
            cell.realrow = static_cast<std::uint8_t>((r + 2) / 2);
            cell.sister = static_cast<std::int8_t>((r % 2 == 0) ? 1 : -1);
        }
    }
}

void setscrmapchar(int c, int r) {
    game.scrmap[r][c].ch = blockedch(r);
    dispscrmapchar(c, r);
}

void dispscrmapchar(int c, int r) {
    const CHARMAP &cell = game.scrmap[r][c];
    const CHARMAP &sis = game.scrmap[r + cell.sister][c];
    dispchar(static_cast<char>(glyph(cell.ch, sis.ch)), c, cell.realrow - 1);
}

void box(std::uint8_t left, std::uint8_t top, std::uint8_t right, std::uint8_t bottom) {
    setscrmapchar(left, top);
    setscrmapchar(right, top);
    setscrmapchar(left, bottom);
    setscrmapchar(right, bottom);
    for (int c = left + 1; c < right; ++c) {
        setscrmapchar(c, top);
        setscrmapchar(c, bottom);
    }
    for (int r = top + 1; r < bottom; ++r) {
        setscrmapchar(left, r);
        setscrmapchar(right, r);
    }
}

} // namespace tavoline

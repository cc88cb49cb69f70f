/*
 * Compares the board map, the worms' segment lists and the cell memory with one another and words
 * the first disagreement as text. checkboard first notes which worm owns each half-cell, then
 * walks the text cells from the top left, judging plain blanks, the map's fixed fields and the
 * status line itself. The remaining cells go to cellfault, which needs that ownership because the
 * map marks walls and worms with the same blocked values. A count of digit cells is passed through
 * the walk by reference.
 */
#include "support/boardcheck.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "board/scrmap.h"
#include "game/game.h"
#include "screen/video.h"

namespace tavoline::testing {

namespace {

constexpr int NOOWNER = -1; // empty, a digit or a wall: no worm segment there

// The owner matters only for a blocked half, where it tells a worm from a wall; other values are
// worded from the byte alone.
std::string describe(std::uint8_t ch, int owner) {
    if (ch == CH_EMPTY) {
        return "empty";
    }
    if (isdigitch(ch)) {
        return std::string("digit ") + static_cast<char>(ch);
    }
    if (isblocked(ch)) {
        return owner == NOOWNER ? "wall" : "worm " + std::to_string(owner);
    }
    return "byte " + std::to_string(ch);
}

// Why character cell (c, tr) disagrees with its two halves, or null when it agrees. Kept free of
// strings so that a long run can check the board after every move.
const char *cellfault(int c, int tr, int upowner, int loowner, int &digitcells) {
    // Text row tr covers half-rows 2 * tr and 2 * tr + 1, so text row 10 shows half-rows 20 and
    // 21.
    const std::uint8_t up = game.scrmap[2 * tr][c].ch;
    const std::uint8_t lo = game.scrmap[2 * tr + 1][c].ch;
    // Read straight from the cell memory: the check runs after every move of a long run, and the
    // headless machine has no display thread to race with.
    const unsigned char *cell = pvidseg + (tr * SCREEN_COLS + c) * 2;
    // A cell is a character byte followed by an attribute byte with the background in its high
    // four bits: 0x1E is background 1, foreground 14.
    const int glyph = cell[0];
    const int fg = cell[1] & 0x0F;
    const int bg = (cell[1] >> 4) & 0x0F;
    const int worm0color = game.worm[0].color;

    // A digit beside a blocked half passes: a worm entering the digit's cell overwrites one half
    // and leaves the digit in the other. Only a cell with the digit in both halves reaches the
    // counter.
    if (isdigitch(up) || isdigitch(lo)) {
        if (up == CH_EMPTY || lo == CH_EMPTY) {
            return "a digit beside an empty half";
        }
        if (isdigitch(up) && isdigitch(lo)) {
            if (up != lo) {
                return "two different digits in one cell";
            }
            if (up != static_cast<std::uint8_t>(game.eatnum & 0xFF)) {
                return "not the digit to eat";
            }
            if (++digitcells > 1) {
                return "a second digit on the board";
            }
        }
    }

    if (bg != game.bgcolor) {
        if (!isblocked(up) || !isblocked(lo)) {
            return "shaded although a half is free";
        }
        if (bg == game.hurdlecolorshade) {
            // One worm half painted in the worm's colour, a wall half shown by the shade.
            if ((upowner == NOOWNER) == (loowner == NOOWNER)) {
                return "the wall shade needs one worm half and one wall half";
            }
            const bool wormup = upowner != NOOWNER;
            const int k = wormup ? upowner : loowner;
            // The glyph paints the worm's half in the foreground, which leaves the wall's half to
            // show as background.
            if (glyph != (wormup ? CH_UPPER : CH_LOWER) || fg != game.worm[k].color) {
                return "the worm half is not painted in the worm's colour";
            }
            return nullptr;
        }
        if (bg == game.wormcolorshade) {
            if (upowner == NOOWNER && loowner == NOOWNER) {
                return "the worm shade without a worm";
            }
            // The foreground belongs to worm 0 here, so the glyph tells where worm 0 lies: with
            // worm 1 above and worm 0 below it must be CH_LOWER.
            if (fg != worm0color || (glyph != CH_UPPER && glyph != CH_LOWER)) {
                return "worm 0's colour should paint one half";
            }
            if (upowner == 0 && loowner == 1 && glyph != CH_UPPER) {
                return "worm 0's upper half is not painted";
            }
            if (upowner == 1 && loowner == 0 && glyph != CH_LOWER) {
                return "worm 0's lower half is not painted";
            }
            return nullptr;
        }
        return "the background is neither bgcolor nor a shade";
    }

    // Over bgcolor the cell is the half-block picture of its two halves.
    int want = up;
    // With neither half blocked, the upper value stands for both, because a digit beside an empty
    // half was refused above. A digit beside a blocked half gives way to the block's glyph.
    if (isblocked(up) && isblocked(lo)) {
        want = CH_FULL;
    } else if (isblocked(up)) {
        want = CH_UPPER;
    } else if (isblocked(lo)) {
        want = CH_LOWER;
    }
    if (glyph != want) {
        return "the glyph is not the picture of the two halves";
    }
    if (isdigitch(static_cast<std::uint8_t>(want)) && fg != worm0color) {
        return "the digit is not drawn in worm 0's colour";
    }
    // The owner of the only blocked half. A wall there gives NOOWNER, just as when there is no
    // lone half, so the colour test below is skipped for it.
    const int lone = (isblocked(up) && !isblocked(lo))   ? upowner
                     : (isblocked(lo) && !isblocked(up)) ? loowner
                                                         : NOOWNER;
    if (lone != NOOWNER && fg != game.worm[lone].color) {
        return "a lone worm half is not drawn in its own colour";
    }
    if (upowner != NOOWNER && upowner == loowner && fg != game.worm[upowner].color) {
        return "a worm's full block is not drawn in its own colour";
    }
    return nullptr;
}

} // namespace

std::string checkboard() {
    // Which worm stands on each half-cell.
    static std::int8_t owner[BOARD_HALFROWS][BOARD_COLS];
    // The array is static, so the marks of the previous call must be wiped. memset can do it
    // because the elements are single bytes: 0xFF reads back as -1.
    std::memset(owner, NOOWNER, sizeof owner);
    for (int n = 0; n < game.maxworms; ++n) {
        const WORM &w = game.worm[n];
        // Has to come before the loop, which uses w.len as its bound when reading the segments.
        if (w.len < 1 || w.len > MAXSCALES) {
            return "worm " + std::to_string(n) + " has length " + std::to_string(w.len);
        }
        for (int i = 0; i < w.len; ++i) {
            const SCALE s = w.scale[i];
            // Called only on a fault, so a board that agrees costs no string building here.
            const auto seg = [&] {
                return "worm " + std::to_string(n) + " segment " + std::to_string(i) + " at (" +
                       std::to_string(s.col) + ", " + std::to_string(s.row) + ")";
            };
            // Must precede the two tests below, which index the map and owner with this position.
            if (s.col >= BOARD_COLS || s.row >= BOARD_HALFROWS) {
                return seg() + " is off the board";
            }
            if (!isblocked(game.scrmap[s.row][s.col].ch)) {
                return seg() + " is not blocked in the map";
            }
            // The earlier mark may be the worm's own, so a worm crossing itself is caught too.
            if (owner[s.row][s.col] != NOOWNER) {
                return seg() + " lies on a segment of worm " + std::to_string(owner[s.row][s.col]);
            }
            owner[s.row][s.col] = static_cast<std::int8_t>(n);
        }
    }

    const int blankattr = game.bgcolor << 4; // any foreground will do under a blank
    // Kept outside the loops because the limit of one digit cell holds for the whole board. A
    // board without a digit is accepted.
    int digitcells = 0;
    for (int tr = 0; tr < SCREEN_ROWS; ++tr) {
        const CHARMAP *upper = game.scrmap[2 * tr];
        const CHARMAP *lower = game.scrmap[2 * tr + 1];
        const unsigned char *cell = pvidseg + tr * SCREEN_COLS * 2;
        for (int c = 0; c < BOARD_COLS; ++c, cell += 2) {
            const CHARMAP &u = upper[c];
            const CHARMAP &l = lower[c];
            const char *why = nullptr;
            // For text row 10 both halves must hold realrow 11, and the sister offsets lead from
            // half-row 20 to 21 and back.
            if (u.realrow != tr + 1 || l.realrow != tr + 1 || u.sister != 1 || l.sister != -1) {
                why = "realrow or sister of a half changed";
            } else if ((u.ch != CH_EMPTY && u.ch != CH_UPPER && !isdigitch(u.ch)) ||
                       (l.ch != CH_EMPTY && l.ch != CH_LOWER && !isdigitch(l.ch))) {
                why = "a half holds a value that belongs to neither half-row";
            } else if (tr == 0) {
                // Row 0 is judged by the map alone; what the screen shows there is not compared.
                if (u.ch != CH_EMPTY || l.ch != CH_EMPTY) {
                    why = "the status line is not empty in the map";
                }
            } else if (u.ch == CH_EMPTY && l.ch == CH_EMPTY && cell[0] == ' ' &&
                       (cell[1] & 0xF0) == blankattr) {
                continue; // most of the board
            } else {
                why = cellfault(c, tr, owner[2 * tr][c], owner[2 * tr + 1][c], digitcells);
            }
            if (why != nullptr) {
                char where[48];
                // Two ints of 11 characters and 16 fixed ones make 38 at most, so the text fits.
                std::snprintf(where, sizeof where, "text cell (%d, %d): ", c, tr);
                return where + std::string("shows ") + std::to_string(cell[0]) + " fg " +
                       std::to_string(cell[1] & 0x0F) + " bg " + std::to_string(cell[1] >> 4) +
                       " over upper " + describe(u.ch, owner[2 * tr][c]) + ", lower " +
                       describe(l.ch, owner[2 * tr + 1][c]) + ": " + why;
            }
        }
    }
    return "";
}

} // namespace tavoline::testing

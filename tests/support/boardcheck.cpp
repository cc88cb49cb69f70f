#include "support/boardcheck.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "board/levels.h"
#include "board/scrmap.h"
#include "game/game.h"
#include "screen/video.h"
#include "worms/placement.h"

namespace tavoline::testing {

namespace {

constexpr int NOOWNER = -1; // empty, a digit or a wall: no worm segment there

bool isblocked(std::uint8_t ch) {
    return ch == CH_UPPER || ch == CH_LOWER;
}
bool isdigitch(std::uint8_t ch) {
    return ch >= '1' && ch <= '9';
}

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

std::string fault(int c, int tr, const std::string &what) {
    char where[48];
    std::snprintf(where, sizeof where, "text cell (%d, %d): ", c, tr);
    return where + what;
}

} // namespace

void buildboard() {
    clearscreen(game.bgcolor, game.fgcolor);
    setscrmap();
    settextcolor(game.bgcolor, game.hurdlecolor);
    box(game.border.left, game.border.top, game.border.right, game.border.bottom);
    displevel();
    setworms();
    dispworms();
    placenumtoeat(1);
}

std::string checkboard() {
    // The map itself.
    for (int r = 0; r < BOARD_HALFROWS; ++r) {
        for (int c = 0; c < BOARD_COLS; ++c) {
            const CHARMAP &m = game.scrmap[r][c];
            const std::uint8_t blockedch = (r % 2 == 0) ? CH_UPPER : CH_LOWER;
            if (m.realrow != r / 2 + 1 || m.sister != ((r % 2 == 0) ? 1 : -1)) {
                return "half-cell (" + std::to_string(c) + ", " + std::to_string(r) +
                       "): realrow or sister changed";
            }
            if (m.ch != CH_EMPTY && m.ch != blockedch && !isdigitch(m.ch)) {
                return "half-cell (" + std::to_string(c) + ", " + std::to_string(r) + ") holds " +
                       describe(m.ch, NOOWNER) + " on a half-row of the other parity";
            }
            if (r < 2 && m.ch != CH_EMPTY) {
                return "half-cell (" + std::to_string(c) + ", " + std::to_string(r) +
                       ") of the status line is not empty";
            }
        }
    }

    // Which worm stands on each half-cell.
    static int owner[BOARD_HALFROWS][BOARD_COLS];
    for (auto &row : owner) {
        for (int &o : row) {
            o = NOOWNER;
        }
    }
    for (int n = 0; n < game.maxworms; ++n) {
        const WORM &w = game.worm[n];
        if (w.len < 1 || w.len > MAXSCALES) {
            return "worm " + std::to_string(n) + " has length " + std::to_string(w.len);
        }
        for (int i = 0; i < w.len; ++i) {
            const SCALE s = w.scale[i];
            const std::string seg = "worm " + std::to_string(n) + " segment " + std::to_string(i) +
                                    " at (" + std::to_string(s.col) + ", " + std::to_string(s.row) +
                                    ")";
            if (s.col >= BOARD_COLS || s.row >= BOARD_HALFROWS) {
                return seg + " is off the board";
            }
            if (!isblocked(game.scrmap[s.row][s.col].ch)) {
                return seg + " is not blocked in the map";
            }
            if (owner[s.row][s.col] != NOOWNER) {
                return seg + " lies on a segment of worm " + std::to_string(owner[s.row][s.col]);
            }
            owner[s.row][s.col] = n;
        }
    }

    const int bgcolor = game.bgcolor;
    const int worm0color = game.worm[0].color;
    int digitcells = 0;
    for (int tr = 1; tr < SCREEN_ROWS; ++tr) {
        const int ru = 2 * tr; // upper half-row
        const int rl = ru + 1; // lower half-row
        for (int c = 0; c < BOARD_COLS; ++c) {
            const std::uint8_t up = game.scrmap[ru][c].ch;
            const std::uint8_t lo = game.scrmap[rl][c].ch;
            const int upowner = owner[ru][c];
            const int loowner = owner[rl][c];
            const int glyph = getscreenchar(c, tr);
            int bg = 0;
            int fg = 0;
            gettextcolor(c, tr, &bg, &fg);
            const std::string seen = "shows " + std::to_string(glyph) + " fg " +
                                     std::to_string(fg) + " bg " + std::to_string(bg) +
                                     " over upper " + describe(up, upowner) + ", lower " +
                                     describe(lo, loowner);

            if (isdigitch(up) || isdigitch(lo)) {
                if (up == CH_EMPTY || lo == CH_EMPTY) {
                    return fault(c, tr, seen + ": a digit beside an empty half");
                }
                if (isdigitch(up) && isdigitch(lo) && up != lo) {
                    return fault(c, tr, seen + ": two different digits in one cell");
                }
                if (up == lo) {
                    ++digitcells;
                    if (up != static_cast<std::uint8_t>(game.eatnum & 0xFF)) {
                        return fault(c, tr, seen + ": not the digit to eat");
                    }
                    if (digitcells > 1) {
                        return fault(c, tr, seen + ": a second digit on the board");
                    }
                }
            }

            if (bg != bgcolor) {
                if (!isblocked(up) || !isblocked(lo)) {
                    return fault(c, tr, seen + ": shaded although a half is free");
                }
                if (bg == game.hurdlecolorshade) {
                    // One worm half painted in the worm's colour, a wall half shown by the shade.
                    if ((upowner == NOOWNER) == (loowner == NOOWNER)) {
                        return fault(c, tr, seen + ": wall shade needs one worm half and a wall");
                    }
                    const bool wormup = upowner != NOOWNER;
                    const int k = wormup ? upowner : loowner;
                    if (glyph != (wormup ? CH_UPPER : CH_LOWER) || fg != game.worm[k].color) {
                        return fault(c, tr, seen + ": the worm half is not painted");
                    }
                } else if (bg == game.wormcolorshade) {
                    if (upowner == NOOWNER && loowner == NOOWNER) {
                        return fault(c, tr, seen + ": worm shade without a worm");
                    }
                    if (fg != worm0color || (glyph != CH_UPPER && glyph != CH_LOWER)) {
                        return fault(c, tr, seen + ": worm 0's colour should paint one half");
                    }
                    if (upowner == 0 && loowner == 1 && glyph != CH_UPPER) {
                        return fault(c, tr, seen + ": worm 0's upper half is not painted");
                    }
                    if (upowner == 1 && loowner == 0 && glyph != CH_LOWER) {
                        return fault(c, tr, seen + ": worm 0's lower half is not painted");
                    }
                } else {
                    return fault(c, tr, seen + ": background is neither bgcolor nor a shade");
                }
                continue;
            }

            // Over bgcolor the cell is the half-block picture of its two halves.
            int want = up;
            if (isblocked(up) && isblocked(lo)) {
                want = CH_FULL;
            } else if (isblocked(up)) {
                want = CH_UPPER;
            } else if (isblocked(lo)) {
                want = CH_LOWER;
            }
            if (glyph != want) {
                return fault(c, tr, seen + ": glyph should be " + std::to_string(want));
            }
            if (isdigitch(want) && fg != worm0color) {
                return fault(c, tr, seen + ": the digit is drawn in worm 0's colour");
            }
            const bool loneup = isblocked(up) && !isblocked(lo);
            const bool lonelo = isblocked(lo) && !isblocked(up);
            const int lone = loneup ? upowner : (lonelo ? loowner : NOOWNER);
            if (lone != NOOWNER && fg != game.worm[lone].color) {
                return fault(c, tr, seen + ": a lone worm half is drawn in its own colour");
            }
        }
    }
    return "";
}

} // namespace tavoline::testing

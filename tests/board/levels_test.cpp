#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "board/levels.h"
#include "board/scrmap.h"
#include "game/events.h"
#include "support/boardcheck.h"
#include "support/fixture.h"
#include "worms/movement.h"

namespace tavoline {
namespace {

using testing::GameTest;
using namespace headless;

bool in(int v, int lo, int hi) {
    return v >= lo && v <= hi;
}
bool tens(int c, std::initializer_list<int> cols) {
    for (const int k : cols) {
        if (c == k) {
            return true;
        }
    }
    return false;
}

// Each layout as the set of half-cells it covers, described by what it looks like.
struct Layout {
    int level;
    int halfcells;
    std::function<bool(int c, int r)> blocks;
};

bool defaultlayout(int c, int r) {
    return (tens(c, {9, 29, 49, 69}) && r % 2 == 1 && in(r, 3, 47)) ||
           (tens(c, {19, 39, 59}) && r % 2 == 0 && in(r, 4, 48));
}

const std::vector<Layout> &layouts() {
    static const std::vector<Layout> all = {
        {1, 0, [](int, int) { return false; }},
        {2, 41, [](int c, int r) { return r == 24 && in(c, 19, 59); }},
        {3, 62, [](int c, int r) { return (c == 19 || c == 59) && in(r, 9, 39); }},
        {4, 132,
         [](int c, int r) {
             return (c == 19 && in(r, 3, 29)) || (c == 59 && in(r, 23, 49)) ||
                    (r == 37 && in(c, 1, 39)) || (r == 14 && in(c, 41, 79));
         }},
        {5, 124,
         [](int c, int r) {
             return ((c == 20 || c == 58) && in(r, 12, 38)) ||
                    ((r == 10 || r == 40) && in(c, 22, 56));
         }},
        {6, 266,
         [](int c, int r) {
             return tens(c, {9, 19, 29, 39, 49, 59, 69}) && in(r, 3, 48) && !in(r, 22, 29);
         }},
        {7, 23, [](int c, int r) { return c == 39 && r % 2 == 1 && in(r, 3, 47); }},
        {8, 259,
         [](int c, int r) {
             return (tens(c, {9, 29, 49, 69}) && in(r, 3, 39)) ||
                    (tens(c, {19, 39, 59}) && in(r, 13, 49));
         }},
        {9, 84, [](int c, int r) { return in(r, 5, 46) && (c == r || c == r + 27); }},
        {0, 161, defaultlayout},
        {10, 161, defaultlayout},
        {11, 161, defaultlayout},
        {255, 161, defaultlayout},
    };
    return all;
}

class LevelsTest : public GameTest {};

TEST_F(LevelsTest, EveryLayoutBlocksExactlyItsHalfCells) {
    for (const Layout &l : layouts()) {
        SCOPED_TRACE("level " + std::to_string(l.level));
        setscrmap(); // no border, so that every obstacle half-cell is counted
        game.currentlevel = static_cast<std::uint8_t>(l.level);
        displevel();
        int blocked = 0;
        for (int r = 0; r < BOARD_HALFROWS; ++r) {
            for (int c = 0; c < BOARD_COLS; ++c) {
                const bool isblocked = game.scrmap[r][c].ch != ' ';
                blocked += isblocked;
                ASSERT_EQ(isblocked, l.blocks(c, r)) << "half-cell " << c << "," << r;
            }
        }
        EXPECT_EQ(blocked, l.halfcells);
    }
}

// The whole level start: the picture agrees with the map, obstacles look like the border, and
// obstacles on the border change nothing there.
TEST_F(LevelsTest, EveryLevelIsDrawnAsItsMapInTheWallColour) {
    for (const Layout &l : layouts()) {
        SCOPED_TRACE("level " + std::to_string(l.level));
        game.currentlevel = static_cast<std::uint8_t>(l.level);
        buildlevel();
        EXPECT_EQ(testing::checkboard(), "");
        for (int r = 2; r < BOARD_HALFROWS; ++r) {
            for (int c = 0; c < BOARD_COLS; ++c) {
                if (l.blocks(c, r)) {
                    ASSERT_EQ(cellattr(c, r / 2), game.bgcolor * 16 + game.hurdlecolor)
                        << c << "," << r;
                }
            }
        }
    }
}

// A dashed column blocks one half of each cell: a worm on the free parity passes through it.
TEST_F(LevelsTest, DashedColumnsStopOnlyOneParityOfHalfRows) {
    struct Run {
        int level;
        int halfrow;
        int startcol;
        int stopcol; // the last column the head reaches
    };
    const std::vector<Run> runs = {
        {7, 10, 30, 78}, {7, 11, 30, 38}, {10, 10, 2, 18}, {10, 11, 2, 8}, {0, 11, 2, 8},
    };
    for (const Run &run : runs) {
        SCOPED_TRACE("level " + std::to_string(run.level) + " half-row " +
                     std::to_string(run.halfrow));
        game.currentlevel = static_cast<std::uint8_t>(run.level);
        buildlevel();
        // Lift the placed worm off the board and put it on the run's half-row.
        for (int i = 0; i < game.worm[0].len; ++i) {
            game.scrmap[game.worm[0].scale[i].row][game.worm[0].scale[i].col].ch = ' ';
        }
        WORM &w = game.worm[0];
        w.scale[0] = {static_cast<std::uint8_t>(run.startcol),
                      static_cast<std::uint8_t>(run.halfrow)};
        w.scale[1] = {static_cast<std::uint8_t>(run.startcol - 1),
                      static_cast<std::uint8_t>(run.halfrow)};
        w.len = 2;
        w.grow = 0;
        w.newdirec = w.prevdirec = DIR_RIGHT;
        for (const SCALE s : {w.scale[0], w.scale[1]}) {
            game.scrmap[s.row][s.col].ch = ' ';
            setscrmapchar(s.col, s.row);
        }
        int ahead = AHEAD_CLEAR;
        while ((ahead = lookahead(0)) != AHEAD_BLOCKED) {
            if (ahead == AHEAD_NUMBER) {
                // The digit is no obstacle; step over it as the eating handler would.
                moveworm(0);
                const SCALE h = w.scale[0];
                game.scrmap[h.row + game.scrmap[h.row][h.col].sister][h.col].ch = ' ';
            } else {
                moveworm(0);
            }
        }
        EXPECT_EQ(w.scale[0].col, run.stopcol);
    }
}

} // namespace
} // namespace tavoline

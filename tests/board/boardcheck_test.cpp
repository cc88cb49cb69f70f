#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "board/scrmap.h"
#include "game/events.h"
#include "support/boardcheck.h"
#include "support/fixture.h"
#include "worms/movement.h"
#include "worms/placement.h"

namespace tavoline {
namespace {

using testing::checkboard;
using testing::GameTest;

class BoardCheckTest : public GameTest {
  protected:
    // The digit's character cell, found in the map.
    static std::pair<int, int> digitcell() {
        for (int r = 4; r < BOARD_HALFROWS; r += 2) {
            for (int c = 0; c < BOARD_COLS; ++c) {
                if (game.scrmap[r][c].ch == game.eatnum) {
                    return {c, r};
                }
            }
        }
        return {-1, -1};
    }
};

TEST_F(BoardCheckTest, EachKindOfDisagreementIsFound) {
    struct Case {
        const char *name;
        std::function<void()> spoil;
    };
    const std::vector<Case> cases = {
        {"an obstacle drawn as a blank",
         [] {
             settextcolor(game.bgcolor, game.hurdlecolor);
             dispchar(' ', 19, 6); // level 3 blocks (19, 13), the lower half of text row 6
         }},
        {"a half blocked in the map only", [] { game.scrmap[30][40].ch = CH_UPPER; }},
        {"a shade beside a free half",
         [] {
             settextcolor(game.hurdlecolorshade, game.hurdlecolor);
             dispchar(static_cast<char>(CH_LOWER), 19, 6);
         }},
        {"a worm segment missing from the map",
         [] {
             const SCALE tail = game.worm[0].scale[1];
             game.scrmap[tail.row][tail.col].ch = ' ';
         }},
        {"a blocked value of the wrong half-row", [] { game.scrmap[31][40].ch = CH_UPPER; }},
        {"the digit in another colour",
         [] {
             const auto [c, r] = digitcell();
             settextcolor(game.bgcolor, game.worm[1].color);
             dispscrmapchar(c, r);
         }},
        {"a second digit",
         [] {
             game.scrmap[40][70].ch = game.scrmap[41][70].ch =
                 static_cast<std::uint8_t>(game.eatnum);
             settextcolor(game.bgcolor, game.worm[0].color);
             dispscrmapchar(70, 40);
         }},
        {"a half of the digit left alone",
         [] {
             const auto [c, r] = digitcell();
             game.scrmap[r][c].ch = ' ';
         }},
        {"a lone worm half in the other worm's colour",
         [] {
             const SCALE neck = game.worm[0].scale[1]; // (50, 26), alone in its cell at level 3
             settextcolor(game.bgcolor, game.worm[1].color);
             dispscrmapchar(neck.col, neck.row);
         }},
        {"a worm's full block in the other worm's colour",
         [] {
             const SCALE head = game.worm[1].scale[0]; // (30, 25) and (30, 24) share a cell
             settextcolor(game.bgcolor, game.worm[0].color);
             dispscrmapchar(head.col, head.row);
         }},
        {"something in the status line's half-rows", [] { game.scrmap[1][5].ch = CH_LOWER; }},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        SetUp();
        game.maxworms = 2;
        game.currentlevel = 3;
        buildlevel();
        ASSERT_EQ(checkboard(), "");
        k.spoil();
        EXPECT_NE(checkboard(), "");
    }
}

// Two worms hunt the digit on every layout, eating, growing, dying, and meeting walls and each
// other; after every move the picture must still agree with the map.
TEST_F(BoardCheckTest, HoldsAfterEveryMoveOfTwoHuntingWorms) {
    std::mt19937 rng(20240601);
    game.maxworms = 2;
    int moves = 0;
    int eaten = 0;
    int deaths = 0;
    int wormshaded = 0;
    int wallshaded = 0;
    for (const int level : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0}) {
        SCOPED_TRACE("level " + std::to_string(level));
        game.currentlevel = static_cast<std::uint8_t>(level);
        buildlevel();
        for (int tick = 0; tick < 1500 && game.currentlevel == level; ++tick) {
            const auto [dc, dr] = digitcell();
            for (int n = 0; n < game.maxworms; ++n) {
                WORM &w = game.worm[n];
                // Nearer the digit first, now and then a random way.
                std::vector<std::int8_t> dirs = {DIR_UP, DIR_DOWN, DIR_LEFT, DIR_RIGHT};
                std::shuffle(dirs.begin(), dirs.end(), rng);
                const auto distance = [&, dc = dc, dr = dr](std::int8_t d) {
                    const int c = w.scale[0].col + (d == DIR_RIGHT) - (d == DIR_LEFT);
                    const int r = w.scale[0].row + (d == DIR_DOWN) - (d == DIR_UP);
                    return std::abs(c - dc) + std::abs(r - dr);
                };
                if (rng() % 8 != 0) {
                    std::stable_sort(dirs.begin(), dirs.end(), [&](std::int8_t a, std::int8_t b) {
                        return distance(a) < distance(b);
                    });
                }
                int ahead = AHEAD_BLOCKED;
                for (const std::int8_t d : dirs) {
                    w.newdirec = d;
                    if ((ahead = lookahead(n)) != AHEAD_BLOCKED) {
                        break;
                    }
                }
                if (ahead == AHEAD_BLOCKED) {
                    ++deaths;
                    buildlevel();
                    break;
                }
                moveworm(n);
                ++moves;
                if (ahead == AHEAD_NUMBER) {
                    ++eaten;
                    const SCALE h = w.scale[0];
                    game.scrmap[h.row + game.scrmap[h.row][h.col].sister][h.col].ch = ' ';
                    w.grow = static_cast<std::int16_t>(w.grow + 4 * (game.eatnum - '0'));
                    if (game.eatnum == '9') {
                        ++game.currentlevel;
                        break;
                    }
                    headless::setclock(headless::now_units() + DELAY_UNITS_PER_SECOND);
                    placenumtoeat(0);
                }
                ASSERT_EQ(checkboard(), "") << "after move " << moves << " of worm " << n;
            }
            for (int tr = 1; tr < 25; ++tr) {
                for (int c = 0; c < 80; ++c) {
                    const int bg = headless::cellattr(c, tr) >> 4;
                    wormshaded += bg == game.wormcolorshade;
                    wallshaded += bg == game.hurdlecolorshade;
                }
            }
        }
    }
    // The walk must have gone through what the check is for.
    EXPECT_GT(eaten, 50);
    EXPECT_GT(deaths, 0);
    EXPECT_GT(wormshaded, 0);
    EXPECT_GT(wallshaded, 0);
}

} // namespace
} // namespace tavoline

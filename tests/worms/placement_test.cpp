#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "board/levels.h"
#include "board/scrmap.h"
#include "support/boardcheck.h"
#include "support/fixture.h"
#include "worms/placement.h"

namespace tavoline {
namespace {

using testing::GameTest;
using namespace headless;

class PlacementTest : public GameTest {
  protected:
    // The border and obstacles of a level, as they stand when the worms are placed.
    void buildwalls(int level) {
        game.currentlevel = static_cast<std::uint8_t>(level);
        tavoline::buildwalls();
    }
    static bool isfree(int c, int r) { return game.scrmap[r][c].ch == CH_EMPTY; }
    static SCALE step(SCALE s, int direction) {
        switch (direction) {
        case DIR_UP:
            --s.row;
            break;
        case DIR_DOWN:
            ++s.row;
            break;
        case DIR_LEFT:
            --s.col;
            break;
        case DIR_RIGHT:
            ++s.col;
            break;
        }
        return s;
    }
};

// From the second segment one move in the worm's direction reaches the head: the body lies behind
// the head. A code that is no direction lays the second segment on the head.
TEST_F(PlacementTest, TheOffsetLeadsFromTheHeadBackAlongTheBody) {
    for (const int direction : {DIR_UP, DIR_DOWN, DIR_LEFT, DIR_RIGHT}) {
        SCOPED_TRACE("direction " + std::to_string(direction));
        const SCALE head = {40, 20};
        int c = 77;
        int r = -77;
        getnextscaleoffset(static_cast<char>(direction), &c, &r);
        EXPECT_EQ(std::abs(c) + std::abs(r), 1) << "a neighbouring half-cell";
        const SCALE neck = {static_cast<std::uint8_t>(head.col + c),
                            static_cast<std::uint8_t>(head.row + r)};
        const SCALE back = step(neck, direction);
        EXPECT_EQ(std::make_pair(back.col, back.row), std::make_pair(head.col, head.row));
    }
    for (const int notadirection : {0, 5, -1}) {
        int c = 77;
        int r = -77;
        getnextscaleoffset(static_cast<char>(notadirection), &c, &r);
        EXPECT_EQ(std::make_pair(c, r), std::make_pair(0, 0)) << "code " << notadirection;
    }
}

// Left alone, the worms of a two-player game go straight on for their first ten moves without
// meeting a wall, an obstacle or each other, at every level.
TEST_F(PlacementTest, UnsteeredWormsHaveTenFreeMovesAtEveryLevel) {
    constexpr int FREE_MOVES = 10;
    for (const int level : {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 10}) {
        SCOPED_TRACE("level " + std::to_string(level));
        buildwalls(level);
        game.maxworms = 2;
        setworms();
        std::vector<std::pair<int, int>> taken;
        for (int n = 0; n < 2; ++n) {
            for (int i = 0; i < game.worm[n].len; ++i) {
                taken.emplace_back(game.worm[n].scale[i].col, game.worm[n].scale[i].row);
            }
        }
        SCALE heads[2] = {game.worm[0].scale[0], game.worm[1].scale[0]};
        for (int move = 1; move <= FREE_MOVES; ++move) {
            for (int n = 0; n < 2; ++n) {
                heads[n] = step(heads[n], game.worm[n].newdirec);
                const std::pair<int, int> at = {heads[n].col, heads[n].row};
                ASSERT_TRUE(heads[n].col < BOARD_COLS && heads[n].row < BOARD_HALFROWS);
                EXPECT_TRUE(isfree(at.first, at.second))
                    << "worm " << n << " meets a wall at move " << move;
                EXPECT_EQ(std::count(taken.begin(), taken.end(), at), 0)
                    << "worm " << n << " meets a worm at move " << move;
                taken.push_back(at);
            }
        }
    }
}

// At every level, and at the levels without a start row of their own, each worm gets two
// neighbouring free half-cells in free character cells, with room ahead, and a fresh body.
TEST_F(PlacementTest, EveryLevelStartsBothWormsFreeAndFacingFreeCells) {
    for (const int level : {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 10, 11, 100, 255}) {
        SCOPED_TRACE("level " + std::to_string(level));
        buildwalls(level);
        for (WORM &w : game.worm) {
            w.len = 140; // as after a long run
            w.grow = 12;
            w.newdirec = 0;
            w.prevdirec = 0;
        }
        setworms();
        for (int n = 0; n < 2; ++n) {
            SCOPED_TRACE("worm " + std::to_string(n));
            const WORM &w = game.worm[n];
            EXPECT_EQ(w.len, 2);
            EXPECT_EQ(w.grow, 0);
            EXPECT_EQ(w.prevdirec, w.newdirec);
            const SCALE head = w.scale[0];
            const SCALE neck = w.scale[1];
            const SCALE fromneck = step(neck, w.newdirec);
            EXPECT_EQ(std::make_pair(fromneck.col, fromneck.row),
                      std::make_pair(head.col, head.row));
            const SCALE ahead = step(head, w.newdirec);
            for (const SCALE s : {head, neck, ahead}) {
                EXPECT_TRUE(isfree(s.col, s.row)) << s.col << "," << int(s.row);
            }
            for (const SCALE s : {head, neck}) {
                const int rsis = s.row + game.scrmap[s.row][s.col].sister;
                EXPECT_TRUE(isfree(s.col, rsis)) << "sister of " << s.col << "," << int(s.row);
            }
        }
        // The two worms never share a character cell at the start.
        EXPECT_NE(game.worm[0].scale[0].col, game.worm[1].scale[0].col);
    }
}

TEST_F(PlacementTest, AtLevelNineEachWormStartsAsOneFullBlock) {
    game.maxworms = 2;
    buildwalls(9);
    setworms();
    dispworms();
    EXPECT_EQ(cellchar(75, 20), CH_FULL);
    EXPECT_EQ(cellattr(75, 20), game.bgcolor * 16 + game.worm[0].color);
    EXPECT_EQ(cellchar(5, 7), CH_FULL);
    EXPECT_EQ(cellattr(5, 7), game.bgcolor * 16 + game.worm[1].color);
    EXPECT_EQ(testing::checkboard(), "");
}

TEST_F(PlacementTest, OnlyWormsInPlayAreDrawn) {
    buildwalls(1);
    setworms();
    dispworms();
    EXPECT_EQ(game.scrmap[25][50].ch, CH_LOWER);
    EXPECT_EQ(cellattr(50, 12), game.bgcolor * 16 + game.worm[0].color);
    EXPECT_EQ(game.scrmap[25][30].ch, ' ');
    EXPECT_EQ(cellchar(30, 12), ' ');
}

// The digit cell that placenumtoeat takes: the first candidate of the sequence seeded by the time
// of day whose two halves are both free.
std::pair<int, int> firstfreecandidate(std::int32_t timeofday) {
    srand(static_cast<std::uint16_t>(timeofday & 0xFFFF));
    for (;;) {
        const int c = rand() % 78 + 1;
        const int r = rand() % 42 + 4;
        if (game.scrmap[r][c].ch == ' ' && game.scrmap[r + game.scrmap[r][c].sister][c].ch == ' ') {
            return {c, r / 2};
        }
    }
}

std::vector<std::pair<int, int>> digitcells() {
    std::vector<std::pair<int, int>> cells;
    for (int tr = 0; tr < 25; ++tr) {
        for (int c = 0; c < 80; ++c) {
            const std::uint8_t up = game.scrmap[2 * tr][c].ch;
            if (isdigitch(up) && game.scrmap[2 * tr + 1][c].ch == up) {
                cells.emplace_back(c, tr);
            }
        }
    }
    return cells;
}

TEST_F(PlacementTest, DigitStartsAtOneOrCountsOn) {
    buildwalls(1);
    setworms();
    dispworms();
    game.eatnum = '7';
    placenumtoeat(1);
    EXPECT_EQ(game.eatnum, '1');
    game.eatnum = '4';
    const auto before = digitcells();
    ASSERT_EQ(before.size(), 1u);
    game.scrmap[2 * before[0].second][before[0].first].ch = ' ';
    game.scrmap[2 * before[0].second + 1][before[0].first].ch = ' ';
    placenumtoeat(0);
    EXPECT_EQ(game.eatnum, '5');
    const auto after = digitcells();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(cellchar(after[0].first, after[0].second), '5');
    EXPECT_EQ(cellattr(after[0].first, after[0].second), game.bgcolor * 16 + game.worm[0].color);
}

// Reseeded from the time of day on every call: within one second (and at a time whose low 16
// bits are the same) the same cell is drawn again; a cell with one half taken is passed over.
TEST_F(PlacementTest, SameSecondSameCandidatesAndBothHalvesMustBeFree) {
    constexpr std::int32_t noon = 12 * 3600;
    settimeofdaystart(noon);
    buildwalls(1);
    const auto expected = firstfreecandidate(noon);
    placenumtoeat(1);
    const auto first = digitcells();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0], expected);
    const int c = first[0].first;
    const int tr = first[0].second;

    for (const std::int32_t timeofday : {noon, noon + 65536}) {
        buildwalls(1);
        settimeofdaystart(timeofday);
        setclock(DELAY_UNITS_PER_SECOND / 2); // half a second on: the same second
        placenumtoeat(1);
        EXPECT_EQ(digitcells(), first) << "time " << timeofday;
    }

    // One half of that cell taken, by a wall or by a worm, in either half: another cell is taken.
    settimeofdaystart(noon);
    setclock(0);
    for (const int r : {2 * tr, 2 * tr + 1}) {
        buildwalls(1);
        settextcolor(game.bgcolor, game.worm[0].color);
        setscrmapchar(c, r);
        const auto next = firstfreecandidate(noon);
        placenumtoeat(1);
        const auto cells = digitcells();
        ASSERT_EQ(cells.size(), 1u);
        EXPECT_NE(cells[0], first[0]);
        EXPECT_EQ(cells[0], next);
    }
}

TEST_F(PlacementTest, DigitsLandOnlyOnFreeCellsOfTextRowsTwoToTwentyTwo) {
    game.maxworms = 2;
    buildwalls(6); // the most crowded layout
    setworms();
    dispworms();
    for (std::int32_t second = 0; second < 3000; ++second) {
        settimeofdaystart(second * 7919); // spread over the 16-bit seeds
        placenumtoeat(1);
        const auto cells = digitcells();
        ASSERT_EQ(cells.size(), 1u);
        const auto [c, tr] = cells[0];
        ASSERT_TRUE(c >= 1 && c <= 78 && tr >= 2 && tr <= 22) << c << "," << tr;
        ASSERT_EQ(testing::checkboard(), "");
        game.scrmap[2 * tr][c].ch = ' ';
        game.scrmap[2 * tr + 1][c].ch = ' ';
        settextcolor(game.bgcolor, game.fgcolor);
        dispscrmapchar(c, 2 * tr);
    }
}

} // namespace
} // namespace tavoline

/*
 * Tests how a worm looks ahead, moves, grows and is drawn when it shares a character cell with a
 * wall, a digit or the other worm. The fixture builds level 1 and offers putworm and wall to lay
 * out a position by hand. Most tests then drive the worm with turnandmove, which asserts a clear
 * way, moves and compares the whole board with the screen. Positions are (column, half-row) in the
 * map but (column, text row) on the screen, so half-rows 20 and 21 are both read back at text row
 * 10.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "board/levels.h"
#include "board/scrmap.h"
#include "support/boardcheck.h"
#include "support/fixture.h"
#include "worms/movement.h"
#include "worms/placement.h"

namespace tavoline {
namespace {

using testing::GameTest;
using namespace headless;

class MovementTest : public GameTest {
  protected:
    // The base part must run first, because it resets the game record that the level number and
    // the walls go into.
    void SetUp() override {
        GameTest::SetUp();
        game.currentlevel = 1;
        buildwalls(); // level 1: the border alone
        game.eatnum = '1';
    }

    // Puts worm n on the board, head first, moving in `direction`, drawn as dispworms draws it;
    // putting worm 1 there puts it in play.
    static void putworm(int n, std::initializer_list<SCALE> body, std::int8_t direction) {
        // Worm 0 leaves maxworms alone, so a test that places only worm 0 keeps the number of
        // players it had.
        if (n == 1) {
            game.maxworms = 2;
        }
        WORM &w = game.worm[n];
        w.len = 0;
        for (const SCALE s : body) {
            w.scale[w.len++] = s;
        }
        w.grow = 0;
        w.newdirec = w.prevdirec = direction;
        // The colour has to be set before the segments are drawn, since setscrmapchar is given
        // only a position.
        settextcolor(game.bgcolor, w.color);
        for (const SCALE s : body) {
            setscrmapchar(s.col, s.row);
        }
    }
    // Blocks the half-cell without entering it in a worm's body, so checkboard takes it for a
    // wall.
    static void wall(int c, int r) {
        settextcolor(game.bgcolor, game.hurdlecolor);
        setscrmapchar(c, r);
    }
    // A failed ASSERT here returns from this helper only; the test itself runs on with its next
    // line. The way ahead must be clear, so a move onto a digit has to call moveworm directly.
    static void turnandmove(int n, std::int8_t direction) {
        game.worm[n].newdirec = direction;
        ASSERT_EQ(lookahead(n), AHEAD_CLEAR);
        moveworm(n);
        ASSERT_EQ(testing::checkboard(), "");
    }
    static int attr(int bg, int fg) { return bg * 16 + fg; }
};

TEST_F(MovementTest, LookaheadReadsTheHalfCellInTheWormsDirection) {
    struct Case {
        std::int8_t direction;
        SCALE ahead;
    };
    // Around the head at (40, 20), up and down change the half-row by one, which from an even row
    // means the cell above for 19 and the same cell's lower half for 21.
    const std::vector<Case> cases = {
        {DIR_LEFT, {39, 20}}, {DIR_RIGHT, {41, 20}}, {DIR_UP, {40, 19}}, {DIR_DOWN, {40, 21}}};
    for (const Case &k : cases) {
        for (const auto &[content, result] : std::vector<std::pair<std::uint8_t, int>>{
                 {' ', AHEAD_CLEAR},
                 {'1', AHEAD_NUMBER},
                 {'9', AHEAD_NUMBER},
                 {k.ahead.row % 2 ? CH_LOWER : CH_UPPER, AHEAD_BLOCKED}}) {
            // Written straight into the map without drawing, since only the map matters to this
            // test. The blocked value follows the row's parity: CH_LOWER for 19 and 21, CH_UPPER
            // for 20.
            game.scrmap[k.ahead.row][k.ahead.col].ch = content;
            game.worm[0].scale[0] = {40, 20};
            game.worm[0].newdirec = k.direction;
            EXPECT_EQ(lookahead(0), result)
                << "direction " << int(k.direction) << " content " << int(content);
            // Emptied again so that the next direction does not find a leftover beside the head.
            game.scrmap[k.ahead.row][k.ahead.col].ch = ' ';
        }
    }
    // The border is what stops a worm at the edge.
    game.worm[0].scale[0] = {1, 3};
    // From (1, 3) the border lies at column 0 to the left and at half-row 2 above.
    for (const std::int8_t d : {DIR_LEFT, DIR_UP}) {
        game.worm[0].newdirec = d;
        EXPECT_EQ(lookahead(0), AHEAD_BLOCKED);
    }
}

TEST_F(MovementTest, WormsOutOfPlayAreNeitherLookedAtNorMoved) {
    game.maxworms = 1;
    putworm(0, {{40, 20}, {39, 20}}, DIR_RIGHT);
    // Filled in by hand because putworm would put worm 1 in play.
    game.worm[1].scale[0] = {1, 3};
    game.worm[1].newdirec = DIR_UP; // would face the border
    game.worm[1].len = 2;
    // The answer for a worm out of play is AHEAD_NUMBER, not AHEAD_BLOCKED, although half-row 2
    // ahead of it is border.
    EXPECT_EQ(lookahead(1), AHEAD_NUMBER);
    moveworm(1);
    EXPECT_EQ(game.worm[1].scale[0].col, 1);
    EXPECT_EQ(game.worm[1].scale[0].row, 3);
}

TEST_F(MovementTest, AWormMeetingItsOwnTailIsBlocked) {
    // The four segments form a square with the tail at (40, 21), right below the head. The tail
    // would leave in the same move, but lookahead reads the map as it stands before it.
    putworm(0, {{40, 20}, {41, 20}, {41, 21}, {40, 21}}, DIR_LEFT);
    game.worm[0].newdirec = DIR_DOWN;
    EXPECT_EQ(lookahead(0), AHEAD_BLOCKED);
}

TEST_F(MovementTest, OfTwoWormsAimingAtOneCellWormZeroGetsThere) {
    putworm(0, {{40, 20}, {39, 20}}, DIR_RIGHT);
    putworm(1, {{42, 20}, {43, 20}}, DIR_LEFT);
    // Both worms see (41, 20) free as long as neither has moved. Only a second look after worm 0's
    // move shows worm 1 that the cell is taken, so the order of looking and moving decides who
    // gets it.
    ASSERT_EQ(lookahead(0), AHEAD_CLEAR);
    ASSERT_EQ(lookahead(1), AHEAD_CLEAR);
    moveworm(0);
    EXPECT_EQ(lookahead(1), AHEAD_BLOCKED);
    EXPECT_EQ(game.worm[0].scale[0].col, 41);
    EXPECT_EQ(testing::checkboard(), "");
}

TEST_F(MovementTest, MovingShiftsTheBodyAndErasesTheTail) {
    putworm(0, {{40, 20}, {39, 20}, {38, 20}}, DIR_RIGHT);
    // Columns 40, 39, 38 become 41, 40, 39, and only the old tail at column 38 is emptied in the
    // map and on the screen.
    moveworm(0);
    const WORM &w = game.worm[0];
    EXPECT_EQ(w.len, 3);
    EXPECT_EQ(w.scale[0].col, 41);
    EXPECT_EQ(w.scale[1].col, 40);
    EXPECT_EQ(w.scale[2].col, 39);
    EXPECT_EQ(game.scrmap[20][38].ch, ' ');
    EXPECT_EQ(cellchar(38, 10), ' ');
    EXPECT_EQ(game.scrmap[20][41].ch, CH_UPPER);
    EXPECT_EQ(cellchar(41, 10), CH_UPPER);
    EXPECT_EQ(cellattr(41, 10), attr(game.bgcolor, w.color));
    EXPECT_EQ(testing::checkboard(), "");
}

TEST_F(MovementTest, GrowingKeepsTheTailUntilTheGrowthIsUsedUp) {
    putworm(0, {{40, 20}, {39, 20}}, DIR_RIGHT);
    // Each move spends one unit of growth on one more segment: length 2 with grow 3 becomes 3, 4
    // and 5 while the tail stays at column 39.
    game.worm[0].grow = 3;
    for (int move = 1; move <= 3; ++move) {
        turnandmove(0, DIR_RIGHT);
        EXPECT_EQ(game.worm[0].len, 2 + move);
        EXPECT_EQ(game.worm[0].grow, 3 - move);
        EXPECT_EQ(game.scrmap[20][39].ch, CH_UPPER) << "tail kept after move " << move;
    }
    EXPECT_EQ(game.worm[0].scale[4].col, 39);
    // With the growth spent, the length stays 5 and the tail moves on: the body now covers columns
    // 44 to 40.
    turnandmove(0, DIR_RIGHT);
    EXPECT_EQ(game.worm[0].len, 5);
    EXPECT_EQ(game.scrmap[20][39].ch, ' ');
    EXPECT_EQ(cellchar(39, 10), ' ');
    EXPECT_EQ(game.worm[0].scale[4].col, 40);
    EXPECT_EQ(game.worm[0].prevdirec, DIR_RIGHT);
}

TEST_F(MovementTest, TurningIntoTheOtherHalfOfItsNeckCellMakesAFullBlock) {
    putworm(0, {{40, 21}, {40, 22}, {40, 23}}, DIR_UP);
    // The body goes from half-rows 21 to 23 to half-rows 20 to 22, so head and neck fill both
    // halves of text row 10.
    turnandmove(0, DIR_UP);
    EXPECT_EQ(cellchar(40, 10), CH_FULL);
    EXPECT_EQ(cellattr(40, 10), attr(game.bgcolor, game.worm[0].color));
    EXPECT_EQ(cellchar(40, 11), CH_UPPER); // the tail left the lower half
    // The head leaves for column 39, but the other two segments still hold both halves of column
    // 40. Only the next move frees the lower one.
    turnandmove(0, DIR_LEFT);
    EXPECT_EQ(cellchar(40, 10), CH_FULL);
    EXPECT_EQ(cellchar(40, 11), ' ');
    turnandmove(0, DIR_LEFT);
    EXPECT_EQ(cellchar(40, 10), CH_UPPER);
    EXPECT_EQ(cellattr(40, 10), attr(game.bgcolor, game.worm[0].color));
}

TEST_F(MovementTest, BesideTheTopBorderTheWallShowsAsTheShadeAndComesBack) {
    putworm(0, {{3, 5}, {3, 6}}, DIR_UP);
    // Two moves up bring the head to half-row 3, the lower half of text row 1, whose upper half is
    // the border.
    turnandmove(0, DIR_UP);
    turnandmove(0, DIR_UP);
    EXPECT_EQ(cellchar(3, 1), CH_LOWER);
    EXPECT_EQ(cellattr(3, 1), attr(game.hurdlecolorshade, game.worm[0].color));
    for (int col = 4; col <= 12; ++col) {
        turnandmove(0, DIR_RIGHT);
        EXPECT_EQ(cellchar(col, 1), CH_LOWER);
        EXPECT_EQ(cellattr(col, 1), attr(game.hurdlecolorshade, game.worm[0].color));
    }
    // The tail is at column 11: the cells behind it are plain border again.
    for (int col = 3; col <= 10; ++col) {
        EXPECT_EQ(cellchar(col, 1), CH_UPPER) << col;
        EXPECT_EQ(cellattr(col, 1), attr(game.bgcolor, game.hurdlecolor)) << col;
    }
}

// One worm moves along the other half-row of the cells that the other worm lies in, first
// entering them and then leaving them with its tail.
TEST_F(MovementTest, CellsSharedByBothWormsShowWormZeroOverTheShade) {
    struct Case {
        int mover;
        int moverrow; // half-row 20 is the upper half of text row 10, 21 the lower
    };
    for (const Case &k : {Case{0, 20}, Case{0, 21}, Case{1, 20}, Case{1, 21}}) {
        SCOPED_TRACE("worm " + std::to_string(k.mover) + " on half-row " +
                     std::to_string(k.moverrow));
        // Each case needs an empty board again, without the worms and shared cells of the case
        // before.
        SetUp();
        const int still = 1 - k.mover;
        const auto stillrow = static_cast<std::uint8_t>(k.moverrow == 20 ? 21 : 20);
        const auto mrow = static_cast<std::uint8_t>(k.moverrow);
        putworm(still, {{44, stillrow}, {43, stillrow}, {42, stillrow}, {41, stillrow}}, DIR_RIGHT);
        putworm(k.mover, {{40, mrow}, {39, mrow}}, DIR_RIGHT);
        // Worm 0 is on top if it moves on half-row 20, or if worm 1 moves on 21 and worm 0 lies
        // still on 20. Both sides of the comparison are then equal.
        const int worm0upper = (k.mover == 0) == (k.moverrow == 20);
        const int worm0glyph = worm0upper ? CH_UPPER : CH_LOWER;
        const int stillglyph = stillrow == 20 ? CH_UPPER : CH_LOWER;

        turnandmove(k.mover, DIR_RIGHT); // head into column 41, over or under the other worm
        EXPECT_EQ(cellchar(41, 10), worm0glyph);
        EXPECT_EQ(cellattr(41, 10), attr(game.wormcolorshade, game.worm[0].color));
        // Starting from columns 40 and 39, the third move leaves the mover on 43 and 42, so column
        // 41 is unshared while 42 still shows the shade.
        turnandmove(k.mover, DIR_RIGHT);
        turnandmove(k.mover, DIR_RIGHT); // the tail has left column 41
        EXPECT_EQ(cellchar(41, 10), stillglyph);
        EXPECT_EQ(cellattr(41, 10), attr(game.bgcolor, game.worm[still].color));
        EXPECT_EQ(cellattr(42, 10), attr(game.wormcolorshade, game.worm[0].color));
    }
}

TEST_F(MovementTest, EnteringHalfTheDigitsCellShowsTheHeadAndLeavesTheDigitInTheMap) {
    // A digit fills both halves of its cell, and eatnum has to match it because checkboard
    // compares the two.
    game.scrmap[20][45].ch = '3';
    game.scrmap[21][45].ch = '3';
    game.eatnum = '3';
    settextcolor(game.bgcolor, game.worm[0].color);
    dispscrmapchar(45, 20);
    putworm(0, {{44, 21}, {43, 21}}, DIR_RIGHT);
    ASSERT_EQ(lookahead(0), AHEAD_NUMBER);
    // Called directly, since turnandmove would refuse a way ahead that holds a number.
    moveworm(0);
    EXPECT_EQ(cellchar(45, 10), CH_LOWER);
    EXPECT_EQ(cellattr(45, 10), attr(game.bgcolor, game.worm[0].color));
    EXPECT_EQ(game.scrmap[20][45].ch, '3');
    game.scrmap[20][45].ch = ' '; // as the eating handler does, without redrawing
    EXPECT_EQ(testing::checkboard(), "");
}

// A worm drawn beside an obstacle in one cell shows a full block in its own colour; once it has
// left, the obstacle half keeps that colour, and coming back counts as the worm's own cell.
TEST_F(MovementTest, AnObstacleDrawnInTheWormsColourCountsAsTheWormsOwn) {
    wall(30, 20);
    // The tail lies at (30, 21), right under the wall half at (30, 20), so both share text cell
    // (30, 10).
    putworm(0, {{31, 21}, {30, 21}}, DIR_RIGHT);
    EXPECT_EQ(cellchar(30, 10), CH_FULL);
    EXPECT_EQ(cellattr(30, 10), attr(game.bgcolor, game.worm[0].color));
    EXPECT_EQ(testing::checkboard(), "");
    turnandmove(0, DIR_RIGHT);
    EXPECT_EQ(cellchar(30, 10), CH_UPPER);
    EXPECT_EQ(cellattr(30, 10), attr(game.bgcolor, game.worm[0].color));
    // The head goes from (32, 21) through (32, 22), (31, 22) and (30, 22) back to (30, 21), under
    // the same wall half.
    for (const std::int8_t d : {DIR_DOWN, DIR_LEFT, DIR_LEFT, DIR_UP}) {
        turnandmove(0, d);
    }
    EXPECT_EQ(game.worm[0].scale[0].col, 30);
    EXPECT_EQ(game.worm[0].scale[0].row, 21);
    EXPECT_EQ(cellchar(30, 10), CH_FULL);
    EXPECT_EQ(cellattr(30, 10), attr(game.bgcolor, game.worm[0].color));
}

TEST_F(MovementTest, AShadedCellInTheWormsOwnColourIsAnImpossibilityThatEndsTheGame) {
    // The cell is made by hand: the map gets a blocked lower half, and the screen shows it in the
    // worm's colour over the wall shade. Moving down from half-row 19 takes the head into its
    // upper half.
    game.scrmap[21][40].ch = CH_LOWER;
    settextcolor(game.hurdlecolorshade, game.worm[0].color);
    dispchar(static_cast<char>(CH_LOWER), 40, 10);
    putworm(0, {{40, 19}, {40, 18}}, DIR_DOWN);
    try {
        moveworm(0);
        // Reached only if moveworm returns normally; an exception of another type also fails the
        // test.
        FAIL() << "moveworm drew an impossible cell";
    } catch (const AssertionFailed &e) {
        // Searching backwards from position 0 can match only at the start, so this tests the
        // prefix and leaves the line number after it open.
        EXPECT_EQ(std::string(e.what()).rfind(
                      "Assertion failed: fgsis != fgworm, file TAVOLINE, line ", 0),
                  0u)
            << e.what();
    }
}

} // namespace
} // namespace tavoline

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "board/scrmap.h"
#include "support/fixture.h"

namespace tavoline {
namespace {

using testing::GameTest;
using namespace headless;

class ScrMapTest : public GameTest {};

TEST_F(ScrMapTest, ClearingTheMapSetsRowsAndSistersAndLeavesTheScreen) {
    settextcolor(2, 7);
    dispstr("untouched", 3, 0);
    dispstr("untouched", 3, 24);
    const std::string row0 = rowtext(0);
    const std::string row24 = rowtext(24);
    game.scrmap[10][10].ch = CH_UPPER;
    game.scrmap[33][5] = {'7', 99, 0};

    setscrmap();

    for (int r = 0; r < BOARD_HALFROWS; ++r) {
        for (int c = 0; c < BOARD_COLS; ++c) {
            const CHARMAP &m = game.scrmap[r][c];
            ASSERT_EQ(m.ch, ' ') << c << "," << r;
            ASSERT_EQ(m.realrow, r / 2 + 1) << c << "," << r;
            ASSERT_EQ(m.sister, r % 2 == 0 ? 1 : -1) << c << "," << r;
        }
    }
    EXPECT_EQ(game.scrmap[0][0].realrow, 1);
    EXPECT_EQ(game.scrmap[49][79].realrow, 25);
    EXPECT_EQ(rowtext(0), row0);
    EXPECT_EQ(rowtext(24), row24);
}

// The glyph of a cell comes from both halves, whichever half is named to draw it.
TEST_F(ScrMapTest, GlyphRuleDrawsTheSameCellFromEitherHalf) {
    struct Case {
        std::uint8_t upper;
        std::uint8_t lower;
        int glyph;
    };
    const std::vector<Case> cases = {
        {' ', ' ', ' '},
        {CH_UPPER, ' ', CH_UPPER},
        {' ', CH_LOWER, CH_LOWER},
        {CH_UPPER, CH_LOWER, CH_FULL},
        {'5', '5', '5'},
        {CH_UPPER, '5', CH_UPPER},
        {'5', CH_LOWER, CH_LOWER},
        // The same half block in both halves is that half block, not a full one.
        {CH_LOWER, CH_LOWER, CH_LOWER},
        {CH_UPPER, CH_UPPER, CH_UPPER},
    };
    setscrmap();
    settextcolor(BLUE, YELLOW);
    for (const Case &k : cases) {
        game.scrmap[20][40].ch = k.upper;
        game.scrmap[21][40].ch = k.lower;
        for (const int r : {20, 21}) {
            dispchar('?', 40, 10);
            dispscrmapchar(40, r);
            EXPECT_EQ(cellchar(40, 10), k.glyph)
                << int(k.upper) << "/" << int(k.lower) << " r" << r;
            EXPECT_EQ(cellattr(40, 10), BLUE * 16 + YELLOW);
        }
    }
}

TEST_F(ScrMapTest, BlockingBothHalvesOfACellTurnsTheHalfBlockIntoAFullOne) {
    setscrmap();
    settextcolor(BLUE, LIGHTRED);
    setscrmapchar(12, 8);
    EXPECT_EQ(game.scrmap[8][12].ch, CH_UPPER);
    EXPECT_EQ(cellchar(12, 4), CH_UPPER);
    setscrmapchar(12, 9);
    EXPECT_EQ(game.scrmap[9][12].ch, CH_LOWER);
    EXPECT_EQ(cellchar(12, 4), CH_FULL);
}

TEST_F(ScrMapTest, ABlockOverOneHalfOfTheDigitHidesItButTheOtherHalfKeepsIt) {
    setscrmap();
    settextcolor(BLUE, YELLOW);
    game.scrmap[30][7].ch = '3';
    game.scrmap[31][7].ch = '3';
    dispscrmapchar(7, 31);
    EXPECT_EQ(cellchar(7, 15), '3');
    setscrmapchar(7, 31);
    EXPECT_EQ(cellchar(7, 15), CH_LOWER);
    EXPECT_EQ(game.scrmap[30][7].ch, '3');
}

TEST_F(ScrMapTest, TheBorderLeavesTheStatusLineAndDrawsHalfBlockEdges) {
    clearscreen(0, WHITE);
    settextcolor(2, 7);
    dispstr("status", 0, 0);
    const std::string row0 = rowtext(0);
    setscrmap();
    settextcolor(game.bgcolor, game.hurdlecolor);
    box(game.border.left, game.border.top, game.border.right, game.border.bottom);

    const int hurdle = game.bgcolor * 16 + game.hurdlecolor;
    EXPECT_EQ(rowtext(0), row0);
    for (int tr = 1; tr <= 24; ++tr) {
        SCOPED_TRACE("text row " + std::to_string(tr));
        EXPECT_EQ(cellchar(0, tr), CH_FULL);
        EXPECT_EQ(cellchar(79, tr), CH_FULL);
        EXPECT_EQ(cellattr(0, tr), hurdle);
        EXPECT_EQ(cellattr(79, tr), hurdle);
        const char inner = tr == 1 ? char(CH_UPPER) : tr == 24 ? char(CH_LOWER) : ' ';
        EXPECT_EQ(rowtext(tr, 1, 78), std::string(78, inner));
    }

    // Exactly the outline is blocked: two rows of 80 and two columns of 46 between them.
    int blocked = 0;
    for (int r = 0; r < BOARD_HALFROWS; ++r) {
        for (int c = 0; c < BOARD_COLS; ++c) {
            const bool edge = r == 2 || r == 49 || ((c == 0 || c == 79) && r > 2);
            EXPECT_EQ(game.scrmap[r][c].ch != ' ', edge) << c << "," << r;
            blocked += game.scrmap[r][c].ch != ' ';
        }
    }
    EXPECT_EQ(blocked, 2 * 80 + 2 * 46);
}

} // namespace
} // namespace tavoline

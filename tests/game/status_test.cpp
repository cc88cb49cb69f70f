/*
 * Checks the status line that showstatus() draws in row 0 from the level and the worms' names,
 * lives and scores. The table-driven test covers rows 0 and 1 with marks in a foreign colour
 * first, so that both the text and the exact columns written can be compared. The second test
 * calls showstatus() repeatedly, changing one figure at a time, to show that no change is missed
 * and that an overwritten line comes back.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "game/status.h"
#include "support/casename.h"
#include "support/fixture.h"

namespace tavoline {
namespace {

using testing::GameTest;
using namespace headless;

constexpr int MARK_ATTR = 0x42; // what the rows held before: nothing of the game's own colours
constexpr int STATUS_ATTR = 0x1F;

// Worm 1's figures come before the level and worm 0's, in the order the two-worm line shows them.
// row0 must be 80 characters long, because the test indexes it by screen column.
struct StatusCase {
    const char *what;
    int maxworms;
    int w1lives;
    long w1score;
    int level;
    int w0lives;
    long w0score;
    std::string row0; // row 0 afterwards; '#' where the line left the row alone
};

// With two worms the line is 32 characters for worm 1, 4 blanks and 44 from the level on, 80 in
// all. Level 100 and lives of -10 each need one character more, so the gap shrinks from 4 blanks
// to 2 and the line still ends at column 79. With one worm the line is 44 wide and the other 36
// columns keep their marks. The lowest score is written as -2147483647 - 1 because 2147483648 does
// not fit a 32-bit int.
const StatusCase statuscases[] = {
    {"one worm at the start", 1, 5, 0, 1, 5, 0,
     "Level:  1   DIROZ ->  Lives:  5            0" + std::string(36, '#')},
    {"two worms at the start", 2, 5, 0, 1, 5, 0,
     "          0  Lives:  5   <- RUVA    Level:  1   DIROZ ->  Lives:  5            0"},
    {"negative lives and scores keep sign and alignment", 2, -1, -1000, 12, -1, -6000,
     "      -1000  Lives: -1   <- RUVA    Level: 12   DIROZ ->  Lives: -1        -6000"},
    {"level 99 fills its field", 1, 5, 0, 99, -9, -123456,
     "Level: 99   DIROZ ->  Lives: -9      -123456" + std::string(36, '#')},
    {"two worms: a line past 80 characters gives up blanks before the level first", 2, 5, 0, 100,
     -10, 4500, "          0  Lives:  5   <- RUVA  Level: 100   DIROZ ->  Lives: -10         4500"},
    {"two worms: lives of -10 keep the score whole", 2, -10, -22900, 3, -10, -22900,
     "     -22900  Lives: -10   <- RUVA  Level:  3   DIROZ ->  Lives: -10       -22900"},
    {"two worms: the widest figures all show whole, a blank between fields", 2, -32768,
     -2147483647 - 1, 255, -32768, -2147483647 - 1,
     "-2147483648 Lives: -32768  <- RUVA Level: 255 DIROZ -> Lives: -32768 -2147483648"},
    {"one worm: the wider figures still show whole", 1, 5, 0, 255, -10, -15000,
     "Level: 255   DIROZ ->  Lives: -10       -15000" + std::string(34, '#')},
};

class StatusTest : public GameTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(StatusTest, RowZeroShowsTheFigures) {
    const StatusCase &tc = GetParam();
    // The attribute is split into its background, 4, and its foreground, 2.
    settextcolor(MARK_ATTR >> 4, MARK_ATTR & 0x0F);
    for (int r = 0; r < 2; ++r) {
        dispstr(std::string(80, '#').c_str(), 0, r);
    }
    game.maxworms = static_cast<std::uint8_t>(tc.maxworms);
    game.worm[1].lives = static_cast<std::int16_t>(tc.w1lives);
    game.worm[1].score = static_cast<std::int32_t>(tc.w1score);
    game.currentlevel = static_cast<std::uint8_t>(tc.level);
    game.worm[0].lives = static_cast<std::int16_t>(tc.w0lives);
    game.worm[0].score = static_cast<std::int32_t>(tc.w0score);

    showstatus();

    EXPECT_EQ(rowtext(0), tc.row0) << tc.what;
    for (int c = 0; c < SCREEN_COLS; ++c) {
        // Blanks inside the line must carry the status colour too; only columns marked '#' may
        // keep the old one.
        EXPECT_EQ(cellattr(c, 0),
                  tc.row0[static_cast<std::size_t>(c)] == '#' ? MARK_ATTR : STATUS_ATTR)
            << "column " << c;
    }
    EXPECT_EQ(rowtext(1), std::string(80, '#')) << "nothing runs on into row 1";
    EXPECT_EQ(gcolor, STATUS_ATTR);
}

INSTANTIATE_TEST_SUITE_P(Lines, StatusTest, ::testing::ValuesIn(statuscases),
                         testing::NameFromWhat());

// The line is shown on every tick: each figure that changes between two ticks shows at the
// second, and a line drawn over between them is drawn again.
TEST_F(GameTest, TheLineFollowsEveryFigureFromTickToTick) {
    game.maxworms = 2;
    showstatus();
    const std::string start = rowtext(0);
    // The changes add up: each stays in force for the entries after it, and each line is compared
    // with the one just before. The lambdas capture nothing, so they convert to plain function
    // pointers.
    const struct {
        const char *what;
        void (*change)();
        const char *shows;
    } changes[] = {
        {"worm 0's score", [] { game.worm[0].score = 700; }, "  700"},
        {"worm 1's score", [] { game.worm[1].score = 300; }, "    300  Lives"},
        {"worm 0's lives", [] { game.worm[0].lives = 4; }, "Lives:  4"},
        {"worm 1's lives", [] { game.worm[1].lives = 3; }, "Lives:  3"},
        {"the level", [] { game.currentlevel = 7; }, "Level:  7"},
        {"a name", [] { std::snprintf(game.worm[0].name, sizeof game.worm[0].name, "ZIG ->"); },
         "ZIG ->"},
        {"the worms in play", [] { game.maxworms = 1; }, "Level:  7"},
    };
    std::string before = start;
    for (const auto &c : changes) {
        c.change();
        showstatus();
        const std::string now = rowtext(0);
        EXPECT_NE(now, before) << c.what;
        EXPECT_NE(now.find(c.shows), std::string::npos) << c.what << ": " << now;
        before = now;
    }
    // Level 7 was already on the two-worm line, so its position at column 0 is what proves the
    // switch to one worm.
    EXPECT_EQ(rowtext(0).find("Level:  7"), 0u) << "one worm: the line from the level on";
    // No figure changes between these two calls, so a showstatus() that drew only on a change
    // would leave the marks standing.
    dispstr(std::string(80, '#').c_str(), 0, 0);
    showstatus();
    const std::size_t oneworm = SCREEN_COLS - 36; // the part from "Level: " on
    EXPECT_EQ(rowtext(0).substr(0, oneworm), before.substr(0, oneworm))
        << "drawn again over what covered it";
}

} // namespace
} // namespace tavoline

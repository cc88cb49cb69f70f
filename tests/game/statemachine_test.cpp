#include <gtest/gtest.h>

#include "game/statemachine.h"
#include "support/fixture.h"

namespace tavoline {
namespace {

using testing::GameTest;
using namespace headless;

class StateMachineTest : public GameTest {};

TEST_F(StateMachineTest, InitVarsSetsTheDefaults) {
    EXPECT_EQ(game.border.left, 0);
    EXPECT_EQ(game.border.top, 2);
    EXPECT_EQ(game.border.right, 79);
    EXPECT_EQ(game.border.bottom, 49);
    EXPECT_EQ(game.bgcolor, 1);
    EXPECT_EQ(game.fgcolor, 15);
    EXPECT_EQ(game.hurdlecolor, 12);
    EXPECT_EQ(game.hurdlecolorshade, 4);
    EXPECT_EQ(game.wormcolorshade, 5);
    EXPECT_EQ(game.maxlives, 5);
    EXPECT_EQ(game.maxworms, 1);
    EXPECT_STREQ(game.worm[0].name, "DIROZ ->");
    EXPECT_STREQ(game.worm[1].name, "<- RUVA");
    EXPECT_EQ(game.worm[0].color, 14);
    EXPECT_EQ(game.worm[1].color, 13);
    EXPECT_EQ(game.currentlevel, 0);
}

TEST_F(StateMachineTest, SetLevelStartsAtOneCountsUpAndWraps) {
    setlevel(0);
    EXPECT_EQ(game.currentlevel, 1);
    setlevel(1);
    EXPECT_EQ(game.currentlevel, 2);
    for (const int other : {-1, 2, 7, 255}) {
        setlevel(other);
        EXPECT_EQ(game.currentlevel, 2);
    }
    game.currentlevel = 255;
    setlevel(1);
    EXPECT_EQ(game.currentlevel, 0);
}

TEST_F(StateMachineTest, StartAndNewGameSetModeLevelLivesAndScores) {
    game.worm[0].score = 77;
    game.worm[1].lives = -3;
    onstart();
    EXPECT_EQ(textmodecalls(), std::vector<int>{2});
    EXPECT_EQ(game.currentlevel, 1);
    EXPECT_EQ(game.newstate, STATE_INTRO);
    oninitgame();
    for (const WORM &w : game.worm) {
        EXPECT_EQ(w.lives, 5);
        EXPECT_EQ(w.score, 0);
    }
    EXPECT_EQ(game.currentlevel, 1);
    EXPECT_EQ(game.newstate, STATE_INITLEVEL);
}

// A key for the intro, Space for the level's start box, Esc in play and Y to the quit question.
void pushquickgame() {
    pushkey('x');
    pushkey(' ');
    pushkey(27);
    pushkey('Y');
}

TEST_F(StateMachineTest, ARunEndsOnABlankScreenWithTheCursorHome) {
    pushquickgame();
    game = GAME{};
    runmain();
    for (int r = 0; r < SCREEN_ROWS; ++r) {
        ASSERT_EQ(rowtext(r), std::string(80, ' '));
        for (int c = 0; c < SCREEN_COLS; ++c) {
            ASSERT_EQ(cellattr(c, r), 0x0F) << c << "," << r;
        }
    }
    EXPECT_EQ(cursor(), std::make_pair(1, 1));
    EXPECT_EQ(game.state, STATE_END);
    EXPECT_EQ(game.currentlevel, 1);
    EXPECT_EQ(textmodecalls(), std::vector<int>{2});
}

TEST_F(StateMachineTest, TheScreenIsClearedBeforeTheTextModeIsSet) {
    pushquickgame();
    game = GAME{};
    runmain();
    ASSERT_GE(gotoxycalls().size(), 2u);
    EXPECT_EQ(gotoxycalls().front(), std::make_pair(80, 25));
    EXPECT_EQ(gotoxycalls().back(), std::make_pair(1, 1));
}

TEST_F(StateMachineTest, TwoPlayersPutsTheSecondWormInPlay) {
    pushquickgame();
    game = GAME{};
    runmain(2);
    EXPECT_EQ(game.maxworms, 2);
}

} // namespace
} // namespace tavoline

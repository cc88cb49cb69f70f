/*
 * Fills the game record by hand and checks that gameresult() reports a game as played or not by
 * its state, and carries over the worms, level, scores and names.
 */
#include <gtest/gtest.h>

#include "game/game.h"
#include "game/result.h"
#include "support/fixture.h"

namespace tavoline {
namespace {

using testing::GameTest;

class ResultTest : public GameTest {};

TEST_F(ResultTest, TheGameRecordGivesTheResult) {
    game.state = STATE_INTRO;
    EXPECT_FALSE(gameresult().played) << "leaving at the title screen is no game";
    game.state = STATE_END;
    game.maxworms = 2;
    game.currentlevel = 7;
    game.worm[0].score = 4300;
    game.worm[1].score = -1000;
    const best::RESULT r = gameresult();
    EXPECT_TRUE(r.played);
    EXPECT_EQ(r.worms, 2);
    EXPECT_EQ(r.level, 7);
    EXPECT_EQ(r.score[0], 4300);
    EXPECT_EQ(r.score[1], -1000);
    // Plain names, without the arrows and capitals of the status line.
    EXPECT_EQ(r.name[0], "Diroz");
    EXPECT_EQ(r.name[1], "Ruva");
}

} // namespace
} // namespace tavoline

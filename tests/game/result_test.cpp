#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>
#include <string_view>

#include "game/result.h"
#include "support/fixture.h"

namespace tavoline {
namespace {

using testing::GameTest;

RESULT oneworm(int level, std::int32_t score) {
    RESULT r;
    r.played = true;
    r.level = static_cast<std::uint8_t>(level);
    r.score[0] = score;
    r.name[0] = "Diroz";
    r.name[1] = "Ruva";
    return r;
}

RESULT twoworms(int level, std::int32_t score0, std::int32_t score1) {
    RESULT r = oneworm(level, score0);
    r.worms = 2;
    r.score[1] = score1;
    return r;
}

class ResultTest : public GameTest {};

TEST_F(ResultTest, TheGameRecordGivesTheResult) {
    game.state = STATE_INTRO;
    EXPECT_FALSE(gameresult().played) << "leaving at the title screen is no game";
    game.state = STATE_END;
    game.maxworms = 2;
    game.currentlevel = 7;
    game.worm[0].score = 4300;
    game.worm[1].score = -1000;
    const RESULT r = gameresult();
    EXPECT_TRUE(r.played);
    EXPECT_EQ(r.worms, 2);
    EXPECT_EQ(r.level, 7);
    EXPECT_EQ(r.score[0], 4300);
    EXPECT_EQ(r.score[1], -1000);
    EXPECT_EQ(r.name[0], "Diroz");
    EXPECT_EQ(r.name[1], "Ruva");
}

TEST_F(ResultTest, TheLeavingLineNamesEachWormAndTheBest) {
    EXPECT_EQ(leavingline(oneworm(3, 2100), BEST{5, 4300}, true),
              "Diroz: level 3, 2100 points. Best so far: level 5, 4300 points.");
    EXPECT_EQ(leavingline(twoworms(2, 900, -1000), BEST{2, 900}, true),
              "Diroz: level 2, 900 points; Ruva: level 2, -1000 points. Best so far: level 2, 900 "
              "points.");
    EXPECT_EQ(leavingline(oneworm(1, 0), std::nullopt, true), "Diroz: level 1, 0 points.")
        << "no record could be kept";
    EXPECT_EQ(leavingline(oneworm(4, 3000), BEST{2, 500}, false),
              "Diroz: level 4, 3000 points (watched, not counted). Best so far: level 2, 500 "
              "points.");
}

TEST_F(ResultTest, TheBestKeepsTheHighestLevelAndTheHighestScoreEachOnItsOwn) {
    EXPECT_EQ(bestwith(std::nullopt, oneworm(1, -3000)), (BEST{1, -3000})) << "the first game";
    EXPECT_EQ(bestwith(BEST{5, 800}, oneworm(3, 2100)), (BEST{5, 2100}));
    EXPECT_EQ(bestwith(BEST{2, 4000}, oneworm(6, 100)), (BEST{6, 4000}));
    EXPECT_EQ(bestwith(BEST{1, 0}, twoworms(2, -500, 1200)), (BEST{2, 1200})) << "either worm";
    EXPECT_EQ(bestwith(BEST{1, 0}, oneworm(1, 0)), (BEST{1, 0}));
}

TEST_F(ResultTest, TheRecordsTextReadsBack) {
    for (const BEST &best : {BEST{1, 0}, BEST{255, INT32_MAX}, BEST{0, INT32_MIN}, BEST{9, -1}}) {
        const std::optional<BEST> back = parsebest(besttext(best));
        ASSERT_TRUE(back.has_value()) << besttext(best);
        EXPECT_EQ(*back, best);
    }
    EXPECT_EQ(besttext(BEST{5, 4300}), "tavoline best 1\nlevel 5\nscore 4300\n");
}

TEST_F(ResultTest, ADamagedRecordReadsAsNone) {
    using namespace std::string_view_literals;
    const std::string_view damaged[] = {
        "",
        "tavoline best 1\nlevel 5\nscore 4300",          // cut short
        "tavoline best 1\nlevel 5\n",                    // cut shorter
        "tavoline best 2\nlevel 5\nscore 4300\n",        // a form this build cannot read
        "tavoline best 1\nlevel 256\nscore 4300\n",      // no such level
        "tavoline best 1\nlevel -1\nscore 4300\n",       //
        "tavoline best 1\nlevel 5\nscore 99999999999\n", // past 32 bits
        "tavoline best 1\nlevel 5\nscore 43x0\n",        //
        "tavoline best 1\nlevel  5\nscore 4300\n",       //
        "tavoline best 1\nscore 4300\nlevel 5\n",        // out of order
        "tavoline best 1\nlevel 5\nscore 4300\nmore\n",  // something after it
        "tavoline best 1\r\nlevel 5\r\nscore 4300\r\n",  //
        "\0\0\0\0\0\0\0\0\0\0\0\n"sv,                    // a crash's zeros
    };
    for (const std::string_view text : damaged) {
        EXPECT_FALSE(parsebest(text).has_value()) << ::testing::PrintToString(std::string(text));
    }
}

} // namespace
} // namespace tavoline

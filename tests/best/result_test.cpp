#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "best/leaving.h"
#include "best/result.h"

namespace tavoline::best {
namespace {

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

TEST(Result, TheLeavingLineNamesEachWormAndTheBest) {
    EXPECT_EQ(leavingline(oneworm(3, 2100), BEST{5, 4300}, true),
              "Diroz: level 3, 2100 points. Best so far: level 5, 4300 points.");
    EXPECT_EQ(leavingline(twoworms(2, 900, -1000), BEST{2, 900}, true),
              "Diroz: level 2, 900 points; Ruva: level 2, -1000 points. Best so far: level 2, 900 "
              "points.");
    EXPECT_EQ(leavingline(oneworm(1, 0), std::nullopt, true), "Diroz: level 1, 0 points.")
        << "no best could be kept";
    EXPECT_EQ(leavingline(oneworm(4, 3000), BEST{2, 500}, false),
              "Diroz: level 4, 3000 points (watched, not counted). Best so far: level 2, 500 "
              "points.");
}

// A worm the computer steered (--computer's Ruva) is left out, and the line says so after its
// own figures; the person's worm counts.
TEST(Result, AWormTheComputerSteeredIsLeftOutOfTheBest) {
    RESULT r = twoworms(3, 500, 2500);
    r.counted[1] = false;
    EXPECT_EQ(bestwith(BEST{1, 100}, r), (BEST{3, 500}));
    EXPECT_EQ(bestwith(std::nullopt, r), (BEST{3, 500})) << "the first game";
    EXPECT_EQ(leavingline(r, BEST{3, 500}, true),
              "Diroz: level 3, 500 points; Ruva: level 3, 2500 points (watched, not counted). "
              "Best so far: level 3, 500 points.");
    r.counted[0] = false; // the demo: nobody's
    EXPECT_EQ(leavingline(r, BEST{1, 100}, true),
              "Diroz: level 3, 500 points; Ruva: level 3, 2500 points (watched, not counted). "
              "Best so far: level 1, 100 points.");
    EXPECT_FALSE(anycounted(r));
}

TEST(Result, TheBestKeepsTheHighestLevelAndTheHighestScoreEachOnItsOwn) {
    EXPECT_EQ(bestwith(std::nullopt, oneworm(1, -3000)), (BEST{1, -3000})) << "the first game";
    EXPECT_EQ(bestwith(BEST{5, 800}, oneworm(3, 2100)), (BEST{5, 2100}));
    EXPECT_EQ(bestwith(BEST{2, 4000}, oneworm(6, 100)), (BEST{6, 4000}));
    EXPECT_EQ(bestwith(BEST{1, 0}, twoworms(2, -500, 1200)), (BEST{2, 1200})) << "either worm";
    EXPECT_EQ(bestwith(BEST{1, 0}, oneworm(1, 0)), (BEST{1, 0}));
}

} // namespace
} // namespace tavoline::best

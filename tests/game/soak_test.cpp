// Long runs: the autopilot plays level after level with the board checked after every tick.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "game/statemachine.h"
#include "support/autopilot.h"
#include "support/boardcheck.h"
#include "support/fixture.h"

namespace tavoline {
namespace {

using testing::AUTOPILOT;
using testing::GameTest;

struct SoakResult {
    AUTOPILOT pilot;
    bool sawlevel0 = false; // the level counter wrapped past 255
    bool sawlevel255 = false;
};

// Plays `levels` levels with `maxworms` worms; fails at the first tick whose board is not a true
// picture of the map, or if the autopilot stops getting anywhere.
void soak(int levels, std::uint8_t maxworms, SoakResult &result) {
    AUTOPILOT &pilot = result.pilot;
    pilot.levels = levels;
    const std::uint64_t tickbudget = static_cast<std::uint64_t>(levels) * 20000;
    std::uint64_t checkedat = ~0ull;
    pilot.watch = [&] {
        // Every tick ends with a read at a later time than the last one unless nothing moved;
        // the other reads of a tick (an extended key's halves) find the board as it was.
        if (game.state != STATE_PLAY || headless::now_units() == checkedat) {
            return;
        }
        checkedat = headless::now_units();
        result.sawlevel0 |= game.currentlevel == 0;
        result.sawlevel255 |= game.currentlevel == 255;
        const std::string fault = testing::checkboard();
        if (!fault.empty()) {
            throw std::runtime_error("level " + std::to_string(game.currentlevel) + ", read " +
                                     std::to_string(pilot.playreads) + ": " + fault);
        }
        if (pilot.playreads > tickbudget) {
            throw std::runtime_error("the autopilot is getting nowhere");
        }
    };
    testing::engage(pilot);
    game = GAME{};
    runmain(maxworms);
}

class SoakTest : public GameTest {};

TEST_F(SoakTest, OneWormPlaysThreeHundredLevelsPastTheWrap) {
    SoakResult result;
    ASSERT_NO_THROW(soak(300, 1, result));
    EXPECT_EQ(result.pilot.levelstarts, 301);
    EXPECT_TRUE(result.sawlevel255);
    EXPECT_TRUE(result.sawlevel0);
    EXPECT_EQ(game.currentlevel, static_cast<std::uint8_t>(301));
    EXPECT_EQ(game.state, STATE_END);
    std::printf("one worm: %d levels, %d deaths, %llu key reads in play\n", 300,
                result.pilot.deaths, static_cast<unsigned long long>(result.pilot.playreads));
}

TEST_F(SoakTest, TwoWormsPlayTwentyLevels) {
    SoakResult result;
    ASSERT_NO_THROW(soak(20, 2, result));
    EXPECT_EQ(result.pilot.levelstarts, 21);
    EXPECT_EQ(game.state, STATE_END);
    std::printf("two worms: %d levels, %d deaths, %llu key reads in play\n", 20,
                result.pilot.deaths, static_cast<unsigned long long>(result.pilot.playreads));
}

} // namespace
} // namespace tavoline

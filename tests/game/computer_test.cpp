// The computer as a player: it steers only by keys the play loop reads, and the demo hands the
// title screen back at a key.
#include <gtest/gtest.h>

#include "game/computer.h"
#include "game/statemachine.h"
#include "support/fixture.h"

namespace tavoline {
namespace {

using testing::GameTest;
using namespace headless;

class ComputerTest : public GameTest {};

// Diroz is nobody's and dies again and again; Ruva eats, and every turn it makes follows a key
// of its own that the play loop read in the tick before.
TEST_F(ComputerTest, RuvaEatsAndTurnsOnlyByTheKeysThePlayLoopReads) {
    computer.opponent = true;
    int turns = 0;
    int wrongturns = 0;
    int ticks = 0;
    int lastdirec = 0;
    int lasteatnum = 0;
    std::uint64_t lastunits = ~0ull;
    setpollhook([&] {
        if (keyswaiting() != 0) {
            return;
        }
        if (game.state != STATE_PLAY) {
            lastdirec = 0; // a level built again sets the worms off afresh
            pushkey(game.state == STATE_QUIT ? 'Y' : ' ');
            return;
        }
        if (now_units() == lastunits) {
            return;
        }
        lastunits = now_units();
        // game.key still holds the key that the moves just made were steered by.
        // A digit eaten since the last read was eaten by a move outside the play loop's ticks.
        const int direc = game.worm[1].prevdirec;
        if (game.eatnum != lasteatnum) {
            lasteatnum = game.eatnum;
            lastdirec = 0;
        }
        if (lastdirec != 0 && direc != lastdirec) {
            ++turns;
            const int key = upcase(game.key);
            const int asked = key == 'W'   ? DIR_UP
                              : key == 'S' ? DIR_DOWN
                              : key == 'A' ? DIR_LEFT
                              : key == 'D' ? DIR_RIGHT
                                           : 0;
            wrongturns += asked != direc;
        }
        lastdirec = direc;
        if (++ticks == 1500) {
            pushkey(KEY_ESC);
        }
    });
    runmain(2);
    EXPECT_GT(turns, 20);
    EXPECT_EQ(wrongturns, 0);
    EXPECT_GT(game.worm[1].score, 0);
}

// No key at all: five seconds of the ring after the tune, then a demo game; a key brings the
// title back, and a key there starts a game that waits for the player's Space.
TEST_F(ComputerTest, TheDemoStartsByItselfAndAKeyEndsIt) {
    computer.demo = true;
    int step = 0;
    std::uint64_t ringstart = 0;
    std::uint64_t demostart = 0;
    setpollhook([&] {
        switch (step) {
        case 0:
            if (game.state == STATE_INTRO) {
                ringstart = now_units();
                ++step;
            }
            break;
        case 1:
            if (game.state == STATE_PLAY) {
                demostart = now_units();
                ++step;
            }
            break;
        case 2:
            if (game.state == STATE_PLAY && game.worm[0].score >= 300) {
                EXPECT_TRUE(computer.demorunning);
                pushkey('x');
                ++step;
            }
            break;
        case 3:
            if (game.state == STATE_INTRO) {
                EXPECT_FALSE(computer.demorunning);
                EXPECT_EQ(rowtext(3, 25, 29), "- *    T a v o l i n e    * -");
                pushkey('x');
                ++step;
            }
            break;
        case 4:
            if (game.state == STATE_INITLEVEL) {
                EXPECT_EQ(game.worm[0].score, 0) << "a new game";
                pushkey(' ');
                ++step;
            }
            break;
        case 5:
            if (game.state == STATE_PLAY) {
                pushkey(KEY_ESC);
                pushkey('y');
                ++step;
            }
            break;
        default:
            break;
        }
    });
    runmain(1);
    EXPECT_EQ(step, 6);
    EXPECT_GE(demostart - ringstart, 5ull * DELAY_UNITS_PER_SECOND);
}

} // namespace
} // namespace tavoline

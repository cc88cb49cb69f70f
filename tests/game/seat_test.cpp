// Ruva's seat: which keys are Ruva's, the computer in a hosted game's seat, and which worms count
// for the best score.
#include <gtest/gtest.h>

#include <cstdint>

#include "game/result.h"
#include "game/seat.h"
#include "game/statemachine.h"
#include "support/fixture.h"

namespace tavoline {
namespace {

using testing::GameTest;
using namespace headless;

class SeatTest : public GameTest {};

struct GuestKey {
    int code;
    bool extended;
    std::uint16_t ruva; // 0: not Ruva's
};

// The arrows and W A S D in either case steer, P pauses; the arrows' scan codes typed as
// characters ('H' 'K' 'P' 'M') are letters, and 'P' among them pauses as the letter does.
const GuestKey guestkeys[] = {
    {SCAN_UP, true, 'w'}, {SCAN_LEFT, true, 'a'},  {SCAN_DOWN, true, 's'}, {SCAN_RIGHT, true, 'd'},
    {'W', false, 'w'},    {'a', false, 'a'},       {'S', false, 's'},      {'d', false, 'd'},
    {'p', false, 'p'},    {'P', false, 'p'},       {SCAN_UP, false, 0},    {SCAN_LEFT, false, 0},
    {'x', false, 0},      {KEY_ESC, false, 0},     {' ', false, 0},        {'Y', false, 0},
    {0, false, 0},        {SCAN_DOWN, false, 'p'}, {59, true, 0}, // F1
};

TEST_F(SeatTest, AGuestsKeyIsRuvasOnlyForTheArrowsWasdAndP) {
    for (const GuestKey &k : guestkeys) {
        EXPECT_EQ(ruvakey(k.code, k.extended), k.ruva)
            << "code " << k.code << (k.extended ? " (extended)" : "");
    }
}

// A hosted game with no guest: at every read in play the computer's key goes into the key
// buffer, as the network's companion pushes it. Diroz is nobody's and runs into walls; Ruva
// must eat, which a worm that only dies never does.
TEST_F(SeatTest, TheComputerInAHostedGamesSeatEatsWithRuva) {
    int reads = 0;
    int ruvadeaths = 0;
    std::int32_t best = 0;
    setpollhook([&] {
        if (keyswaiting() != 0) {
            return;
        }
        if (game.state == STATE_WORMDIES && game.worm[RUVA].score < best) {
            ++ruvadeaths;
        }
        best = std::max(best, game.worm[RUVA].score);
        if (seatopen() != SEAT_OPEN_NOW) {
            pushkey(game.state == STATE_QUIT ? 'Y' : ' ');
            return;
        }
        if (++reads == 3000) {
            pushkey(KEY_ESC);
        } else if (const std::uint16_t key = computerkey(); key != 0) {
            pushkey(key);
        }
    });
    runmain(2);
    EXPECT_GE(best, 300) << "Ruva ate nothing: the computer does not steer it";
    EXPECT_FALSE(steeredbyperson(RUVA)) << "the computer steered Ruva";
    EXPECT_TRUE(steeredbyperson(0)) << "Diroz is the host's";
}

// Who steered each worm decides what counts: the computer's worm never does, in any mode.
TEST_F(SeatTest, OnlyTheWormsAPersonSteeredCount) {
    game.state = STATE_PLAY;
    game.maxworms = 2;
    best::RESULT r = gameresult();
    EXPECT_TRUE(r.counted[0] && r.counted[1]) << "two players at one keyboard";

    computer.opponent = true; // --computer
    r = gameresult();
    EXPECT_TRUE(r.counted[0]);
    EXPECT_FALSE(r.counted[1]);

    computer.opponent = false;
    computer.demorunning = true; // the demo steers both
    r = gameresult();
    EXPECT_FALSE(r.counted[0]);
    EXPECT_FALSE(r.counted[1]);

    computer.demorunning = false;
    seat = SEAT{};
    EXPECT_TRUE(gameresult().counted[RUVA]) << "a guest steered Ruva all through";
    computerkey(); // a read with no guest seated
    EXPECT_FALSE(gameresult().counted[RUVA]) << "the computer took the seat once";
    EXPECT_TRUE(gameresult().counted[0]);
}

} // namespace
} // namespace tavoline

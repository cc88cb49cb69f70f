// A fresh machine and a fresh game record for every test.
#pragma once

#include <gtest/gtest.h>

#include "game/computer.h"
#include "game/game.h"
#include "game/seat.h"
#include "platform/headless/headless.h"
#include "screen/video.h"

namespace tavoline::testing {

// Resets the headless machine (recording and playback off), the game record, the computer player
// and Ruva's seat, picks the cell memory and fills the defaults, as the program does before its
// first state.
class GameTest : public ::testing::Test {
  protected:
    void SetUp() override {
        headless::reset();
        game = GAME{};
        computer = COMPUTER{};
        seat = SEAT{};
        forgetplans();
        gcolor = 0;
        findcard();
        initvars();
    }
    void TearDown() override { headless::reset(); }
};

} // namespace tavoline::testing

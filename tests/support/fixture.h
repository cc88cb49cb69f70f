// A fresh machine and a fresh game record for every test.
#pragma once

#include <gtest/gtest.h>

#include "game/computer.h"
#include "game/game.h"
#include "game/seat.h"
#include "game/statemachine.h"
#include "platform/headless/headless.h"
#include "screen/video.h"

namespace tavoline::testing {

// Resets the headless machine (recording and playback off) and every record a game leaves set
// (resetrecords: the game record, the computer player, Ruva's seat), picks the cell memory and
// fills the defaults, as the program does before its first state.
class GameTest : public ::testing::Test {
  protected:
    void SetUp() override {
        headless::reset();
        resetrecords();
        findcard();
        initvars();
    }
    void TearDown() override { headless::reset(); }
};

} // namespace tavoline::testing

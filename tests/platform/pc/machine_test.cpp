// The machine's way back after a hold (a stopped process, a terminal too small for a while), on a
// back end of the test's own that reports a hold when told to.
#include <gtest/gtest.h>

#include <thread>

#include "platform/pc/backend.h"
#include "platform/platform.h"

namespace tavoline {
namespace {

bool holdnext = false; // the back end's next wait reports a hold

void show(const unsigned char *, int, int, bool) {}

bool wait(pc::Clock::time_point deadline, bool untilkey) {
    if (!untilkey && deadline != pc::Clock::time_point::max()) {
        std::this_thread::sleep_until(deadline);
    }
    const bool held = holdnext;
    holdnext = false;
    return held;
}

void stop() {}

class MachineHoldTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { pc::start(pc::Backend{show, wait, stop}, 0); }
    void SetUp() override {
        pauseonhold(0);
        while (kbhit() != 0) {
            getch();
        }
    }
    static void holdinadelay() {
        holdnext = true;
        delay(49); // a tenth of a millisecond
    }
};

TEST_F(MachineHoldTest, HeldInPlayComesBackPaused) {
    pauseonhold(1);
    holdinadelay();
    ASSERT_NE(kbhit(), 0);
    EXPECT_EQ(getch(), 'P');
}

TEST_F(MachineHoldTest, HeldInTheTuneBeforePlayPausesPlayAsItBegins) {
    holdinadelay();
    EXPECT_EQ(kbhit(), 0) << "a tune is not play: nothing to pause yet";
    pauseonhold(1);
    ASSERT_NE(kbhit(), 0);
    EXPECT_EQ(getch(), 'P');
}

TEST_F(MachineHoldTest, ABoxAnsweredAfterTheHoldMeansThePlayerIsBack) {
    holdinadelay();
    pc::pushkey(' ');
    EXPECT_EQ(getch(), ' ');
    pauseonhold(1);
    EXPECT_EQ(kbhit(), 0);
}

TEST_F(MachineHoldTest, NoHoldNoPause) {
    delay(49);
    pauseonhold(1);
    EXPECT_EQ(kbhit(), 0);
}

} // namespace
} // namespace tavoline

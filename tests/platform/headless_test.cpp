#include <gtest/gtest.h>

#include "game/statemachine.h"
#include "support/fixture.h"

namespace tavoline {
namespace {

using testing::GameTest;
using namespace headless;

class HeadlessTest : public GameTest {};

TEST_F(HeadlessTest, DelayAdvancesTheVirtualClockAndTheTimeOfDay) {
    settimeofdaystart(1000);
    EXPECT_EQ(time(), 1000);
    for (int i = 0; i < 10; ++i) {
        delay(49000);
    }
    EXPECT_EQ(now_units(), 490000u);
    EXPECT_EQ(time(), 1001);
    EXPECT_EQ(delaycalls(), 10u);
}

TEST_F(HeadlessTest, KeysQueuedForLaterWaitForTheClock) {
    pushkeyat(1000, 'a');
    EXPECT_FALSE(kbhit());
    delay(999);
    EXPECT_FALSE(kbhit());
    delay(1);
    EXPECT_TRUE(kbhit());
    EXPECT_EQ(getch(), 'a');
}

TEST_F(HeadlessTest, GetchJumpsTheClockToALaterKey) {
    pushkeyat(5000, 'q');
    EXPECT_EQ(getch(), 'q');
    EXPECT_EQ(now_units(), 5000u);
}

// An extended key is one key of the script, given as 0 and then its scan code; it waits until
// both are read, as in the PC's buffer.
TEST_F(HeadlessTest, AnExtendedKeyWaitsUntilItsScanCodeIsRead) {
    pushextkey(72);
    pushkey('q');
    EXPECT_EQ(keyswaiting(), 2u);
    EXPECT_EQ(getch(), 0);
    EXPECT_TRUE(kbhit());
    EXPECT_EQ(keyswaiting(), 2u);
    EXPECT_EQ(getch(), 72);
    EXPECT_EQ(keyswaiting(), 1u);
    EXPECT_EQ(getch(), 'q');
}

TEST_F(HeadlessTest, GetchWithNoKeysLeftFailsInsteadOfHanging) {
    EXPECT_THROW(getch(), KeysExhausted);
}

TEST_F(HeadlessTest, TheIntroWaitingOnAnEmptyScriptFailsInsteadOfSpinning) {
    game = GAME{};
    EXPECT_THROW(runmain(), KeysExhausted);
}

TEST_F(HeadlessTest, ThePollHookCanAnswerAWaitingRead) {
    setpollhook([] {
        if (keyswaiting() == 0) {
            pushkey('k');
        }
    });
    EXPECT_TRUE(kbhit());
    EXPECT_EQ(getch(), 'k');
}

TEST_F(HeadlessTest, SpeakerLogsOnAndOffButIgnoresLowFrequencies) {
    delay(10);
    sound(440);
    delay(20);
    sound(18);
    nosound();
    const std::vector<SpeakerEvent> expected{{10, 440}, {30, 0}};
    EXPECT_EQ(speakerlog(), expected);
    EXPECT_EQ(speakerhz(), 0);
}

// The generator is the C standard's example, whose sequence for seed 1 is well known; the digits
// land on the same cells on every machine only if it is followed to the bit.
TEST_F(HeadlessTest, TheGeneratorGivesTheCStandardsSequence) {
    const std::vector<int> seed1 = {16838, 5758,  10113, 17515, 31051,
                                    5627,  23010, 7419,  16212, 4086};
    srand(1);
    for (std::size_t i = 0; i < seed1.size(); ++i) {
        EXPECT_EQ(rand(), seed1[i]) << "value " << i;
    }
    srand(1);
    EXPECT_EQ(rand(), seed1[0]) << "srand starts the sequence again";
    srand(0);
    EXPECT_EQ(rand(), 0) << "seed 0: (0 x 1103515245 + 12345) / 65536 is 0";
    srand(65535);
    EXPECT_EQ(rand(), 3238) << "the largest seed";
}

TEST_F(HeadlessTest, TheAssertionCarriesItsExactMessage) {
    const int line = __LINE__ + 2;
    try {
        TAV_ASSERT(1 + 1 == 3);
        FAIL() << "no assertion";
    } catch (const AssertionFailed &failure) {
        EXPECT_EQ(std::string(failure.what()),
                  "Assertion failed: 1 + 1 == 3, file TAVOLINE, line " + std::to_string(line) +
                      "\n");
    }
}

} // namespace
} // namespace tavoline

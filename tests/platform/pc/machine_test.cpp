// The machine's frame pacing and delay clock, and its way back after a hold (a stopped process,
// a terminal too small for a while), on a back end of the test's own: its show records when
// each frame came, its wait records the deadline it was given and moves the test's clock on to
// it (a little late, as a real wait wakes), so that nothing here waits or depends on the speed
// of the machine that runs it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "platform/pc/backend.h"
#include "platform/pc/machineclock.h"
#include "platform/platform.h"

namespace tavoline {
namespace {

using namespace std::chrono_literals;
using Time = pc::Clock::time_point;

// At most 60 frames a second: no two frames closer than this.
constexpr auto SIXTIETH = std::chrono::nanoseconds(1'000'000'000 / 60);

struct FakeBackend {
    Time now = Time{} + 1000s;
    std::vector<Time> frames;          // when show was called
    std::vector<Time> deadlines;       // what each wait was given
    pc::Clock::duration late{};        // how long after its deadline a wait returns
    pc::Clock::duration typing = 50ms; // how long a wait for a key waits for it
    bool holdnext = false;             // the next wait reports a hold ...
    pc::Clock::duration holdfor{};     // ... that took this long
};

FakeBackend fake;

Time fakenow() {
    return fake.now;
}

void show(const unsigned char *, int, int, bool) {
    fake.frames.push_back(fake.now);
}

bool wait(Time deadline, bool untilkey) {
    fake.deadlines.push_back(deadline);
    if (deadline == Time::max()) {
        if (untilkey) {
            fake.now += fake.typing;
            pc::pushkey('k');
        }
    } else if (fake.now < deadline) {
        fake.now = deadline + fake.late;
    }
    const bool held = fake.holdnext;
    if (held) {
        fake.now += fake.holdfor;
    }
    fake.holdnext = false;
    return held;
}

void stop() {}

void change(int cell) {
    cellmemory(VIDSEG_COLOR)[cell * 2] ^= 1;
}

class MachineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        pc::setmachineclock(fakenow);
        pc::start(pc::Backend{show, wait, stop}, 0);
        fake.now += 10s; // whatever the last test left, the delay clock starts afresh
        pauseonhold(0);
        while (kbhit() != 0) {
            getch();
        }
        pc::pushkey(' '); // and the player is at the keys: no hold waits for play
        getch();
        delay(0); // the first frame
        const Time now = fake.now;
        fake = FakeBackend{};
        fake.now = now;
        start = fake.now;
    }
    void TearDown() override { pc::setmachineclock(nullptr); }
    Time start;
};

TEST_F(MachineTest, FramesComeAtMostSixtyTimesASecondWhileTheCellsChange) {
    while (fake.now - start < 2s) {
        change(0);
        delay(49); // a tenth of a millisecond
    }
    ASSERT_GE(fake.frames.size(), 119u) << "frames must keep coming at about 60 a second";
    EXPECT_LE(fake.frames.size(), 120u);
    EXPECT_GE(fake.frames.front() - start, SIXTIETH);
    for (std::size_t i = 1; i < fake.frames.size(); ++i) {
        EXPECT_GE(fake.frames[i] - fake.frames[i - 1], SIXTIETH) << "frame " << i;
    }
}

TEST_F(MachineTest, FramesComeOnlyAfterAChange) {
    for (int i = 0; i < 1000; ++i) {
        delay(490);
    }
    EXPECT_TRUE(fake.frames.empty()) << "a second of delays without a change";
    change(100);
    delay(49000);
    EXPECT_EQ(fake.frames.size(), 1u) << "a change of a cell";
    gotoxy(10, 10);
    delay(49000);
    EXPECT_EQ(fake.frames.size(), 2u) << "a move of the cursor";
    delay(49000);
    EXPECT_EQ(fake.frames.size(), 2u);
}

// A wait longer than what is left of a frame shows what changed as soon as a frame is due, not
// at its end; a shorter one leaves it to a later wait.
TEST_F(MachineTest, AFrameIsShownBeforeAWaitLongerThanAFrame) {
    change(200);
    delay(490); // a millisecond: no frame is due before it ends
    EXPECT_TRUE(fake.frames.empty());
    delay(49000); // a tenth of a second
    ASSERT_EQ(fake.frames.size(), 1u);
    EXPECT_GE(fake.frames[0] - start, SIXTIETH);
    EXPECT_LT(fake.frames[0] - start, SIXTIETH + 1ms) << "shown as soon as it was due";
    EXPECT_EQ(fake.deadlines.back(), start + 1ms + 100ms) << "and the delay kept its length";
}

// Every wait wakes a little late; the delays still add up to their exact total, each counted
// from where the last one was due to end.
TEST_F(MachineTest, ThousandsOfShortDelaysDoNotDrift) {
    fake.late = 30us;
    for (int i = 0; i < 10000; ++i) {
        delay(49); // 10000 tenths of a millisecond: one second
    }
    EXPECT_EQ(fake.deadlines.back(), start + 1s);
    EXPECT_EQ(fake.now, start + 1s + fake.late) << "the lateness of the waits piled up";
}

// A delay that comes long after the last one was due starts the clock afresh instead of rushing
// to catch up; a short lateness is caught up. So is a hold that the back end reports, and a wait
// for a key.
struct LatenessCase {
    const char *name;
    pc::Clock::duration busy; // the game's own time between the delays
    pc::Clock::duration held; // a hold the back end reported in the first delay
    bool key;                 // the game waited for a key between the delays
    bool fresh;               // the second delay counts from now
};

class MachineLatenessTest : public MachineTest,
                            public ::testing::WithParamInterface<LatenessCase> {};

TEST_P(MachineLatenessTest, DecidesWhereTheNextDelayCountsFrom) {
    const LatenessCase &c = GetParam();
    fake.holdnext = c.held > pc::Clock::duration::zero();
    fake.holdfor = c.held;
    delay(4900); // ten milliseconds
    const Time due = start + 10ms;
    pauseonhold(0);
    while (kbhit() != 0) {
        getch();
    }
    if (c.key) {
        getch();
    }
    fake.now += c.busy;
    const Time before = fake.now;
    delay(4900);
    EXPECT_EQ(fake.deadlines.back(), c.fresh ? before + 10ms : due + 10ms);
}

const LatenessCase latenesscases[] = {
    {"ShortLatenessIsCaughtUp", 100ms, {}, false, false},
    {"LongLatenessStartsAfresh", 300ms, {}, false, true},
    {"AHoldStartsAfresh", 1ms, 100ms, false, true},
    {"AWaitForAKeyStartsAfresh", 1ms, {}, true, true},
};

INSTANTIATE_TEST_SUITE_P(Machine, MachineLatenessTest, ::testing::ValuesIn(latenesscases),
                         [](const ::testing::TestParamInfo<LatenessCase> &param) {
                             return std::string(param.param.name);
                         });

// Sounds are stamped with the delay clock: where the last delay was due to end, not when its
// wait woke; after a wait for a key, now.
TEST_F(MachineTest, TheSpeakersClockIsTheDelayClock) {
    fake.late = 300us;
    delay(490);
    EXPECT_EQ(pc::clocknow(), start + 1ms);
    getch();
    EXPECT_EQ(pc::clocknow(), fake.now);
}

class MachineHoldTest : public MachineTest {
  protected:
    static void holdinadelay() {
        fake.holdnext = true;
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

// The machine's frame pacing and delay clock, its waits, and its way back after a hold (a stopped
// process, a terminal too small for a while), on a back end of the test's own: its show records
// when each frame came and what it showed, its wait records the deadline it was given and moves
// the test's clock on to it (a little late, as a real wait wakes), taking a key typed by then, so
// that nothing here waits or depends on the speed of the machine that runs it. The test's clock
// moves only in waits: the game itself takes no time.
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
// The machine's frame interval, and how far the game may run ahead of the wall clock.
constexpr auto FRAME = std::chrono::microseconds(16667);
// The music player's slice: a tune with a hook waits this many delay units at a time.
constexpr std::uint16_t SLICE_UNITS = 200;

struct FakeBackend {
    Time now = Time{} + 1000s;
    std::vector<Time> frames;          // when show was called
    std::vector<unsigned> shown;       // the count in the first cells, at each show
    std::vector<Time> deadlines;       // what each wait was given
    pc::Clock::duration late{};        // how long after its deadline a wait returns
    pc::Clock::duration typing = 50ms; // how long a wait for a key waits for it
    bool holdnext = false;             // the next wait reports a hold ...
    pc::Clock::duration holdfor{};     // ... that took this long
    bool midkey = false;               // part of a key is waiting for its rest
    Time typedat = Time::max();        // a key typed then ...
    std::uint16_t typedkey = 0;        // ... this one, taken by the first wait that ends after
};

FakeBackend fake;

Time fakenow() {
    return fake.now;
}

// A count written into the first cells, to know which picture a frame showed.
void setcount(unsigned count) {
    std::memcpy(cellmemory(VIDSEG_COLOR), &count, sizeof count);
}

void show(const unsigned char *cells, int, int, bool) {
    fake.frames.push_back(fake.now);
    unsigned count = 0;
    std::memcpy(&count, cells, sizeof count);
    fake.shown.push_back(count);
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
    if (fake.typedat <= fake.now) {
        fake.typedat = Time::max();
        pc::pushkey(fake.typedkey);
    }
    const bool held = fake.holdnext;
    if (held) {
        fake.now += fake.holdfor;
    }
    fake.holdnext = false;
    return held;
}

void stop() {}

bool midkey() {
    return fake.midkey;
}

// Where the delay clock puts the end of `units` delay units from `from`.
Time unitsafter(Time from, std::uint64_t units) {
    return from + std::chrono::nanoseconds(units * 1'000'000'000ull / DELAY_UNITS_PER_SECOND);
}

void change(int cell) {
    cellmemory(VIDSEG_COLOR)[cell * 2] ^= 1;
}

class MachineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        pc::setmachineclock(fakenow);
        pc::start(pc::Backend{show, wait, stop, midkey}, 0);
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
    EXPECT_EQ(pc::clocknow(), start + 1s);
    kbhit(); // the game has caught up with the delay clock, if it was ahead
    EXPECT_EQ(fake.deadlines.back(), start + 1s);
    EXPECT_EQ(fake.now, start + 1s + fake.late) << "the lateness of the waits piled up";
}

// A delay that comes long after the last one was due starts the clock afresh instead of rushing
// to catch up; a short lateness is caught up. So is a hold that the back end reports, and a wait
// for a key.
struct LatenessCase {
    const char *name;
    pc::Clock::duration busy; // the game's own time between the delays
    pc::Clock::duration held; // a hold the back end reported at the first wait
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
    EXPECT_EQ(pc::clocknow(), c.fresh ? before + 10ms : due + 10ms);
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
// wait woke, nor the wall clock that the game runs ahead of; after a wait for a key, now.
TEST_F(MachineTest, TheSpeakersClockIsTheDelayClock) {
    fake.late = 300us;
    delay(490);
    EXPECT_EQ(pc::clocknow(), start + 1ms);
    delay(49000);
    EXPECT_EQ(pc::clocknow(), start + 101ms);
    getch();
    EXPECT_EQ(pc::clocknow(), fake.now);
}

// The game's waits while a tune plays: a second of the music player's slices, with the hook
// changing the picture after each (as the intro's ring does) or leaving it alone (a tune with
// nothing moving). Only a frame due, or a frame's time gone by without a look at the keys, is
// a wait; the rest is counted on the delay clock alone, and the game is never a frame or more
// ahead of the wall clock, nor behind it.
class MachineTuneTest : public MachineTest {
  protected:
    // The slices, each checked as it ends.
    void playslices(int slices, bool drawing) {
        for (int i = 1; i <= slices; ++i) {
            delay(SLICE_UNITS);
            const auto ahead = pc::clocknow() - fake.now;
            ASSERT_LT(ahead, FRAME) << "slice " << i;
            ASSERT_GE(ahead, pc::Clock::duration::zero()) << "slice " << i;
            if (drawing) {
                setcount(static_cast<unsigned>(i));
            }
        }
    }
    static constexpr int SECOND_SLICES = DELAY_UNITS_PER_SECOND / SLICE_UNITS;
};

TEST_F(MachineTuneTest, ASecondOfSlicesWaitsOnlyForItsFrames) {
    playslices(SECOND_SLICES, true);
    EXPECT_EQ(pc::clocknow(), start + 1s) << "the delay clock lost or gained";
    // A frame at each sixtieth, on time, showing the picture as it stood then: drawn after
    // every slice that had ended by the frame's time.
    ASSERT_EQ(fake.frames.size(), 59u);
    for (std::size_t k = 0; k < fake.frames.size(); ++k) {
        const Time due = start + FRAME * (k + 1);
        EXPECT_EQ(fake.frames[k], due) << "frame " << k;
        unsigned ended = 0;
        while (unitsafter(start, (ended + 1) * SLICE_UNITS) <= due) {
            ++ended;
        }
        EXPECT_EQ(fake.shown[k], ended) << "frame " << k;
    }
    EXPECT_LE(fake.deadlines.size(), fake.frames.size() + 1) << "a wait a frame, not a slice";
}

TEST_F(MachineTuneTest, ASecondOfSlicesWithNothingToShowLooksAtTheKeysOnceAFrame) {
    playslices(SECOND_SLICES, false);
    EXPECT_EQ(pc::clocknow(), start + 1s);
    EXPECT_TRUE(fake.frames.empty());
    EXPECT_GE(fake.deadlines.size(), 59u);
    EXPECT_LE(fake.deadlines.size(), 60u);
    for (std::size_t i = 0; i < fake.deadlines.size(); ++i) {
        EXPECT_LE(fake.deadlines[i], (i == 0 ? start : fake.deadlines[i - 1]) + FRAME + 1ms)
            << "the keys went unread for more than a frame, wait " << i;
    }
}

// A back end holding part of a key (a lone Esc) has the rest timed from its waits: every delay
// waits then, to its exact end.
TEST_F(MachineTuneTest, HalfAKeyMakesEveryDelayWait) {
    fake.midkey = true;
    playslices(10, true);
    ASSERT_EQ(fake.deadlines.size(), 10u);
    for (std::size_t i = 0; i < fake.deadlines.size(); ++i) {
        EXPECT_EQ(fake.deadlines[i], unitsafter(start, (i + 1) * SLICE_UNITS)) << "wait " << i;
    }
}

// A delay of a frame or more, counted from where the game ran ahead to, waits to its exact end.
TEST_F(MachineTuneTest, ALongDelayWaitsToItsEnd) {
    playslices(10, false);
    EXPECT_TRUE(fake.deadlines.empty());
    delay(49000);
    ASSERT_EQ(fake.deadlines.size(), 1u);
    EXPECT_EQ(fake.deadlines[0], unitsafter(start, 10 * SLICE_UNITS + 49000));
    EXPECT_EQ(fake.now, pc::clocknow());
}

// A look at the keys while the game is ahead waits for the wall clock to reach the delay clock
// first: it finds a key typed before the delay clock's present, as if every slice had waited,
// and none typed after.
struct CatchUpCase {
    const char *name;
    std::uint64_t typedunits; // when the key was typed, in delay units from the start
    bool found;               // kbhit finds it
};

class MachineCatchUpTest : public MachineTuneTest,
                           public ::testing::WithParamInterface<CatchUpCase> {};

TEST_P(MachineCatchUpTest, KbhitCatchesUpWithTheDelayClock) {
    const CatchUpCase &c = GetParam();
    fake.typedat = unitsafter(start, c.typedunits);
    fake.typedkey = 'a';
    playslices(5, false);
    ASSERT_TRUE(fake.deadlines.empty()) << "the slices ran ahead";
    EXPECT_EQ(kbhit() != 0, c.found);
    ASSERT_EQ(fake.deadlines.size(), 1u);
    EXPECT_EQ(fake.deadlines[0], pc::clocknow()) << "waited for the wall clock to catch up";
    kbhit();
    EXPECT_EQ(fake.deadlines.size(), 1u) << "a kbhit just after a wait has nothing new to find";
}

const CatchUpCase catchupcases[] = {
    {"AKeyTypedBeforeTheDelayClocksPresentIsFound", 2 * SLICE_UNITS, true},
    {"AKeyTypedJustAsTheDelayEndsIsFound", 5 * SLICE_UNITS, true},
    {"AKeyTypedLaterIsNot", 6 * SLICE_UNITS, false},
};

INSTANTIATE_TEST_SUITE_P(Machine, MachineCatchUpTest, ::testing::ValuesIn(catchupcases),
                         [](const ::testing::TestParamInfo<CatchUpCase> &param) {
                             return std::string(param.param.name);
                         });

// getch too: a key held down while another waits repeats into the buffer and is dropped there,
// so that it is not read twice, however far the game had run ahead when it took the first.
TEST_F(MachineTuneTest, GetchCatchesUpBeforeTakingAKey) {
    pc::pushkey('a');
    fake.typedat = unitsafter(start, 2 * SLICE_UNITS); // its repeat
    fake.typedkey = 'a';
    playslices(5, false);
    EXPECT_EQ(getch(), 'a');
    delay(49000); // a wait, which would take the repeat had it not been read yet
    EXPECT_EQ(kbhit(), 0) << "the repeat came while the key was waiting";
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

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "game/play.h"
#include "game/testboard.h"
#include "platform/pc/keys.h"
#include "support/casename.h"
#include "support/fixture.h"

namespace tavoline {
namespace {

using testing::boardwithoutdigit;
using testing::GameTest;
using testing::putdigit;
using testing::putworm;
using namespace headless;

constexpr std::uint64_t TICK_ONEWORM = 50000;
constexpr int SCAN_F1 = 59;
constexpr int EXT = pc::EXTENDED; // a key without a character: EXT | its scan code

// Level 1 with its worms at their start cells: worm 0 at (50, 25) moving right, worm 1 at
// (30, 25) moving left. No digit, so nothing but the border stops them.
class PlayTest : public GameTest {
  protected:
    void SetUp() override {
        GameTest::SetUp();
        game.currentlevel = 1;
        boardwithoutdigit();
    }
    static SCALE head(int n) { return game.worm[n].scale[0]; }
};

struct KeyCase {
    const char *what;
    std::vector<int> keys; // read on entering play, so they act in the first tick
    int worm;
    std::int8_t lastmove; // the worm's prevdirec and newdirec before the key
    std::int8_t expected; // its newdirec afterwards
};

const KeyCase keycases[] = {
    {"up arrow turns worm 0", {EXT | SCAN_UP}, 0, DIR_RIGHT, DIR_UP},
    {"down arrow turns worm 0", {EXT | SCAN_DOWN}, 0, DIR_LEFT, DIR_DOWN},
    {"left arrow turns worm 0", {EXT | SCAN_LEFT}, 0, DIR_UP, DIR_LEFT},
    {"right arrow turns worm 0", {EXT | SCAN_RIGHT}, 0, DIR_DOWN, DIR_RIGHT},
    {"the arrow opposite the last move is refused", {EXT | SCAN_LEFT}, 0, DIR_RIGHT, DIR_RIGHT},
    {"the same direction again changes nothing", {EXT | SCAN_RIGHT}, 0, DIR_RIGHT, DIR_RIGHT},
    {"W turns worm 1", {'W'}, 1, DIR_LEFT, DIR_UP},
    {"s turns worm 1 as S does", {'s'}, 1, DIR_LEFT, DIR_DOWN},
    {"a turns worm 1", {'a'}, 1, DIR_UP, DIR_LEFT},
    {"d opposite the last move is refused", {'d'}, 1, DIR_LEFT, DIR_LEFT},
    {"H, the up arrow's scan code as a plain key, does nothing", {'H'}, 0, DIR_RIGHT, DIR_RIGHT},
    {"an extended key with W's code does nothing to worm 1", {EXT | 'W'}, 1, DIR_LEFT, DIR_LEFT},
    {"a function key does nothing", {EXT | SCAN_F1}, 0, DIR_RIGHT, DIR_RIGHT},
};

// (column, half-row) change of one move.
std::pair<int, int> step(int direc) {
    return {direc == DIR_LEFT    ? -1
            : direc == DIR_RIGHT ? 1
                                 : 0,
            direc == DIR_UP     ? -1
            : direc == DIR_DOWN ? 1
                                : 0};
}

class PlayKeyTest : public PlayTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(PlayKeyTest, AKeyActsAtThatTicksMove) {
    const KeyCase &tc = GetParam();
    WORM &w = game.worm[tc.worm];
    const SCALE start = w.scale[0];
    // The neck lies behind the head, where the last move came from.
    const SCALE neck = {static_cast<std::uint8_t>(start.col - step(tc.lastmove).first),
                        static_cast<std::uint8_t>(start.row - step(tc.lastmove).second)};
    putworm(tc.worm, {start, neck}, tc.lastmove);
    for (const int key : tc.keys) {
        pushkey(key);
    }
    pushkeyat(TICK_ONEWORM, KEY_ESC); // read at the end of the first tick

    onplay();

    EXPECT_EQ(w.newdirec, tc.expected) << tc.what;
    EXPECT_EQ(game.newstate, STATE_QUIT);
    if (tc.worm == 0) {
        EXPECT_EQ(head(0).col, start.col + step(tc.expected).first) << tc.what;
        EXPECT_EQ(head(0).row, start.row + step(tc.expected).second) << tc.what;
    } else {
        // Worm 1 is out of play: it takes the direction but does not move.
        EXPECT_EQ(head(1).col, start.col);
        EXPECT_EQ(head(1).row, start.row);
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, PlayKeyTest, ::testing::ValuesIn(keycases), testing::NameFromWhat());

TEST_F(PlayTest, WithoutKeysTheWormMovesOneCellATickUntilTheBorder) {
    onplay();
    // From column 50 the worm moves 28 times to column 78; the 29th tick finds the border.
    EXPECT_EQ(head(0).col, 78);
    EXPECT_EQ(head(0).row, 25);
    EXPECT_EQ(now_units(), 28 * TICK_ONEWORM);
    EXPECT_EQ(delaycalls(), 28u);
    EXPECT_EQ(game.newstate, STATE_WORMDIES);
    EXPECT_EQ(rowtext(0, 0, 9), "Level:  1") << "the status line is drawn every tick";
}

TEST_F(PlayTest, KeysTypedTogetherActInSuccessiveTicks) {
    pushextkey(SCAN_UP);
    pushextkey(SCAN_LEFT);
    pushkeyat(2 * TICK_ONEWORM, KEY_ESC);
    onplay();
    // Up in the first tick, left in the second.
    EXPECT_EQ(head(0).col, 49);
    EXPECT_EQ(head(0).row, 24);
    EXPECT_EQ(game.worm[0].scale[1].col, 50);
    EXPECT_EQ(game.worm[0].scale[1].row, 24);
    EXPECT_EQ(game.newstate, STATE_QUIT);
}

TEST_F(PlayTest, EscQuitsAndPPausesAtTheEndOfAnyTick) {
    const struct {
        int key;
        std::uint8_t state;
    } cases[] = {{KEY_ESC, STATE_QUIT}, {'P', STATE_PAUSE}, {'p', STATE_PAUSE}};
    for (const auto &tc : cases) {
        SetUp();
        pushextkey(SCAN_UP); // the tick begins with another key
        pushkeyat(2 * TICK_ONEWORM, tc.key);
        onplay();
        EXPECT_EQ(game.newstate, tc.state) << tc.key;
        EXPECT_EQ(now_units(), 2 * TICK_ONEWORM) << tc.key;
    }
}

TEST_F(PlayTest, AHoldOfTheMachineComesBackPausedOnlyWhilePlaying) {
    bool duringplay = false;
    setpollhook([&] { duringplay = duringplay || pausesonhold(); });
    pushkeyat(TICK_ONEWORM, KEY_ESC);
    EXPECT_FALSE(pausesonhold());
    onplay();
    EXPECT_TRUE(duringplay);
    EXPECT_FALSE(pausesonhold()) << "the boxes and the tunes after play are not play";
}

TEST_F(PlayTest, TheDownArrowIsNeverTakenForP) {
    pushextkey(SCAN_DOWN); // its scan code 80 is "P"
    pushkeyat(TICK_ONEWORM, KEY_ESC);
    onplay();
    EXPECT_EQ(game.newstate, STATE_QUIT);
    EXPECT_EQ(head(0).row, 26);
}

TEST_F(PlayTest, AWormFacingTheDigitStopsBeforeItMoves) {
    putdigit(51, 25, '1');
    onplay();
    EXPECT_EQ(game.newstate, STATE_NUMBEREAT);
    EXPECT_EQ(head(0).col, 50);
    EXPECT_EQ(now_units(), 0u);
}

TEST_F(PlayTest, EscInTheTickAWormStoppedComesFirstAndTheWormIsFoundAgain) {
    putworm(0, {{78, 25}, {77, 25}}, DIR_RIGHT);
    pushkey(' ');     // read on entering play: matches nothing
    pushkey(KEY_ESC); // read at the end of the tick in which the worm stopped
    onplay();
    EXPECT_EQ(game.newstate, STATE_QUIT);
    onplay();
    EXPECT_EQ(game.newstate, STATE_WORMDIES);
}

class TwoWormPlayTest : public testing::TwoWorms<PlayTest> {};

TEST_F(TwoWormPlayTest, EachWormsMoveWaits40000) {
    std::vector<std::uint64_t> reads;
    setpollhook([&] {
        if (keyswaiting() == 0) { // the reads that find no key: entry and the ends of ticks
            reads.push_back(now_units());
            if (reads.size() == 3) {
                pushkey(KEY_ESC);
            }
        }
    });
    onplay();
    EXPECT_EQ(reads, (std::vector<std::uint64_t>{0, 80000, 160000}));
    EXPECT_EQ(head(0).col, 52);
    EXPECT_EQ(head(1).col, 28);
}

TEST_F(TwoWormPlayTest, WormOneStoppedAfterWormZeroMovedAndWaited) {
    putworm(1, {{1, 25}, {2, 25}}, DIR_LEFT);
    onplay();
    EXPECT_EQ(game.newstate, STATE_WORMDIES);
    EXPECT_EQ(head(0).col, 51);
    EXPECT_EQ(now_units(), 40000u);
}

TEST_F(TwoWormPlayTest, WormZeroStoppedLeavesWormOneUnmoved) {
    putworm(0, {{78, 25}, {77, 25}}, DIR_RIGHT);
    onplay();
    EXPECT_EQ(game.newstate, STATE_WORMDIES);
    EXPECT_EQ(head(1).col, 30);
    EXPECT_EQ(now_units(), 0u);
}

TEST_F(TwoWormPlayTest, WormOneTurnsWithWASD) {
    pushkey('w');
    pushkeyat(80000, KEY_ESC);
    onplay();
    EXPECT_EQ(head(1).col, 30);
    EXPECT_EQ(head(1).row, 24);
}

} // namespace
} // namespace tavoline

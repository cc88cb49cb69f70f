#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "screen/intro.h"
#include "sound/cues.h"
#include "support/fixture.h"

namespace tavoline {
namespace {

using testing::GameTest;
using namespace headless;

constexpr int TEXT_ATTR = 0x0F;                    // white on black
constexpr int STAR_ATTR = 0x0C;                    // light red on black
constexpr std::uint64_t INTRO_TUNE_UNITS = 746000; // the intro tune with its hook

int mod5(int x) {
    return ((x % 5) + 5) % 5;
}

// Phase h of the ring, 1 to 5: from phase to phase the stars move one cell anticlockwise.
void expectringphase(int h) {
    for (int c = 0; c < SCREEN_COLS; ++c) {
        EXPECT_EQ(cellchar(c, 0), mod5(c + h - 1) == 0 ? '*' : ' ') << "top, column " << c;
        EXPECT_EQ(cellchar(c, 21), mod5(c - h) == 0 ? '*' : ' ') << "bottom, column " << c;
        EXPECT_EQ(cellattr(c, 0), STAR_ATTR);
        EXPECT_EQ(cellattr(c, 21), STAR_ATTR);
    }
    for (int r = 1; r <= 20; ++r) {
        EXPECT_EQ(cellchar(79, r), mod5(r + h) == 0 ? '*' : ' ') << "right, row " << r;
        EXPECT_EQ(cellchar(0, r), mod5(r - h - 1) == 0 ? '*' : ' ') << "left, row " << r;
        EXPECT_EQ(cellattr(79, r), STAR_ATTR);
        EXPECT_EQ(cellattr(0, r), STAR_ATTR);
    }
}

// The phase the ring shows whole, or 0 when it shows none.
int shownphase() {
    for (int h = 1; h <= 5; ++h) {
        bool all = true;
        for (int c = 0; c < SCREEN_COLS && all; ++c) {
            all = cellchar(c, 0) == (mod5(c + h - 1) == 0 ? '*' : ' ') &&
                  cellchar(c, 21) == (mod5(c - h) == 0 ? '*' : ' ');
        }
        for (int r = 1; r <= 20 && all; ++r) {
            all = cellchar(79, r) == (mod5(r + h) == 0 ? '*' : ' ') &&
                  cellchar(0, r) == (mod5(r - h - 1) == 0 ? '*' : ' ');
        }
        if (all) {
            return h;
        }
    }
    return 0;
}

// A twelfth of a second is 40833 1/3 units: step k of the ring begins at unit ceil(k * 490000 /
// 12).
constexpr std::uint64_t RING_STEP1 = 40834;
constexpr std::uint64_t RING_STEP19 = 775834;
constexpr std::uint64_t RING_STEP20 = 816667;
constexpr std::uint64_t RING_STEP21 = 857500;
constexpr std::uint64_t RING_STEP22 = 898334;

// The ring is seen at every call of the music player's hook during the tune.
struct RINGLOOK {
    std::uint64_t units;
    int phase;
};
std::vector<RINGLOOK> ringlooks;
void lookingsparklepause(std::uint32_t tuneunits) {
    sparklepause(tuneunits);
    ringlooks.push_back({headless::now_units(), shownphase()});
}

class IntroTest : public GameTest {};

TEST_F(IntroTest, TheTextStandsCentredInWhiteOnBlack) {
    pushkey('x');
    onintro();
    const struct {
        int row;
        int col;
        std::string text;
    } lines[] = {
        {3, 25, "- *    T a v o l i n e    * -"},
        {7, 8, "Tavoline is a game for one or two players.  Navigate your worms"},
        {8, 9, "around the game board trying to eat up numbers while avoiding"},
        {9, 8, "running into walls or other worms.  The more numbers you eat up,"},
        {10, 11, "the more points you gain and the longer your worm becomes."},
        {12, 32, " Game Controls "},
        {14, 11, "  General             Player 1               Player 2    "},
        {15, 11, "                        (Up)                   (Up)      "},
        {16, 12, "P - Pause                \x18                      W       "},
        {17, 7, "                     (Left) \x1B   \x1A (Right)   (Left) A   D (Right)  "},
        {18, 12, "                         \x19                      S       "},
        {19, 11, "                       (Down)                 (Down)     "},
        {22, 27, "Press any key to continue"},
    };
    for (const auto &line : lines) {
        EXPECT_EQ(rowtext(line.row, line.col, static_cast<int>(line.text.size())), line.text)
            << "row " << line.row;
        EXPECT_EQ(cellattr(line.col, line.row), TEXT_ATTR) << "row " << line.row;
    }
    // The arrows and W, A, S, D form two crosses under their headings.
    EXPECT_EQ(rowtext(14, 33, 8), "Player 1");
    EXPECT_EQ(rowtext(14, 56, 8), "Player 2");
    EXPECT_EQ(cellchar(37, 16), 24);
    EXPECT_EQ(cellchar(35, 17), 27);
    EXPECT_EQ(cellchar(39, 17), 26);
    EXPECT_EQ(cellchar(37, 18), 25);
    EXPECT_EQ(cellchar(60, 16), 'W');
    EXPECT_EQ(cellchar(58, 17), 'A');
    EXPECT_EQ(cellchar(62, 17), 'D');
    EXPECT_EQ(cellchar(60, 18), 'S');
    // The credit and address lines are ours; they are centred like the rest.
    for (const int row : {4, 5}) {
        const std::string text = rowtext(row, 1, 78); // inside the ring
        const auto first = text.find_first_not_of(' ');
        ASSERT_NE(first, std::string::npos) << "row " << row;
        const auto length = text.find_last_not_of(' ') - first + 1;
        EXPECT_EQ(static_cast<int>(first) + 1, (80 - static_cast<int>(length)) / 2)
            << "row " << row;
    }
    for (const int row : {2, 6, 11, 13, 20, 23, 24}) {
        EXPECT_EQ(rowtext(row, 1, 78), std::string(78, ' ')) << "row " << row;
    }
    // The key was waiting when the tune ended: the ring stands at the tune's last step, 18.
    expectringphase(4);
    EXPECT_EQ(game.newstate, STATE_INITGAME);
}

TEST_F(IntroTest, TheHookDrawsThePhaseOfTheTimeItIsToldAndNeverWaits) {
    settextcolor(BLACK, game.hurdlecolor);
    const struct {
        std::uint32_t tuneunits;
        int phase;
    } cases[] = {
        {0, 1},
        {RING_STEP1 - 1, 1},
        {RING_STEP1, 2},
        {4 * RING_STEP1, 5},
        {5 * RING_STEP1, 1},
        {745999, 4},
        {RING_STEP19, 5},
        {RING_STEP20, 1},
    };
    for (const auto &k : cases) {
        sparklepause(k.tuneunits);
        EXPECT_EQ(shownphase(), k.phase) << "at " << k.tuneunits;
    }
    expectringphase(1);
    EXPECT_EQ(now_units(), 0u) << "the ring never waits";
}

TEST_F(IntroTest, TheRingCirclesDuringTheTuneAPhaseEveryTwelfthOfASecond) {
    settextcolor(BLACK, game.hurdlecolor);
    ringlooks.clear();
    EXPECT_EQ(playsnd(TUNE_INTRO, lookingsparklepause), INTRO_TUNE_UNITS);
    EXPECT_EQ(now_units(), INTRO_TUNE_UNITS) << "the ring adds nothing to the tune";
    ASSERT_EQ(ringlooks.size(), 3766u) << "the tune calls its hook as often as ever";

    int changes = 0;
    for (std::size_t i = 0; i < ringlooks.size(); ++i) {
        const RINGLOOK &look = ringlooks[i];
        ASSERT_EQ(look.phase, static_cast<int>(look.units * 12 / 490000 % 5) + 1)
            << "at unit " << look.units << ", call " << i;
        changes += i > 0 && look.phase != ringlooks[i - 1].phase ? 1 : 0;
    }
    // From the first note: phase 1 at once, phase 2 at the first look a twelfth of a second in,
    // and 18 steps over the tune's 1.52 seconds.
    EXPECT_EQ(ringlooks.front().units, 0u);
    EXPECT_EQ(ringlooks.front().phase, 1);
    const auto second = std::find_if(ringlooks.begin(), ringlooks.end(),
                                     [](const RINGLOOK &l) { return l.phase == 2; });
    ASSERT_NE(second, ringlooks.end());
    EXPECT_EQ(second->units, 41000u) << "the first slice end past unit " << RING_STEP1;
    EXPECT_EQ(changes, 18);
    EXPECT_EQ(ringlooks.back().phase, 4);
}

TEST_F(IntroTest, AKeyDuringTheTuneEndsTheIntroWhenTheTuneIsOver) {
    pushkeyat(1000, 'x');
    onintro();
    EXPECT_EQ(now_units(), INTRO_TUNE_UNITS) << "the tune is heard to its end, no longer";
    ASSERT_FALSE(speakerlog().empty());
    EXPECT_EQ(speakerlog().front(), (SpeakerEvent{0, 247}));
    EXPECT_EQ(speakerhz(), 0);
}

TEST_F(IntroTest, AfterTheTuneTheRingKeepsItsPaceUntilAKey) {
    // The tune ends in step 18 (phase 4); steps 19, 20 and 21 (phases 5, 1, 2) follow at their
    // times, and the key comes during the wait for step 22 (phase 3).
    pushkeyat(RING_STEP21 + 1, 'x');
    std::vector<RINGLOOK> looks;
    setpollhook([&] { looks.push_back({now_units(), shownphase()}); });
    onintro();
    const std::vector<std::pair<std::uint64_t, int>> expected = {
        {INTRO_TUNE_UNITS, 4}, {RING_STEP19, 5}, {RING_STEP20, 1},
        {RING_STEP21, 2},      {RING_STEP22, 3},
    };
    ASSERT_GE(looks.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(looks[i].units, expected[i].first) << "look " << i;
        EXPECT_EQ(looks[i].phase, expected[i].second) << "look " << i;
    }
    EXPECT_EQ(now_units(), RING_STEP22);
    expectringphase(3);
}

TEST_F(IntroTest, AfterTheTuneTheStarsTravelOneCellAPicture) {
    std::vector<std::string> tops; // row 0 at every look for a key after the tune
    setpollhook([&] {
        if (now_units() >= INTRO_TUNE_UNITS && keyswaiting() == 0) {
            tops.push_back(rowtext(0));
        }
        if (tops.size() == 12 && keyswaiting() == 0) {
            pushkey('x');
        }
    });
    onintro();
    ASSERT_GE(tops.size(), 12u);
    for (std::size_t i = 1; i < tops.size(); ++i) {
        EXPECT_EQ(tops[i], tops[i - 1].substr(1) + tops[i - 1].substr(0, 1))
            << "the top row moves one column left, picture " << i;
    }
}

TEST_F(IntroTest, AnArrowIsTakenWholeAndTheNextKeyWaits) {
    pushextkey(72);
    pushkey(' ');
    onintro();
    EXPECT_EQ(keyswaiting(), 1u);
    EXPECT_EQ(getch(), ' ');
}

} // namespace
} // namespace tavoline

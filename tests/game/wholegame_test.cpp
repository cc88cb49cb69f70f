// Whole games on the headless machine, from the program's entry to its end.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "game/statemachine.h"
#include "support/autopilot.h"
#include "support/fixture.h"

namespace tavoline {
namespace {

using testing::AUTOPILOT;
using testing::GameTest;
using namespace headless;

// The clock units one move takes with one worm. The border test adds them up: 28 moves x 50000 +
// 214368 for the death tune = 1614368 units from the first read in play to the death box.
constexpr std::uint64_t TICK_ONEWORM = 50000;
constexpr std::uint64_t WORMDIES_UNITS = 214368; // the death tune

// The notes logged from entry `from` on. Entries of 0 Hz turn the speaker off and are left out, so
// the list holds pitches without lengths or rests. A caller takes speakerlog().size() as its mark
// before the tune starts; a mark at the log's end gives an empty list.
std::vector<int> pitchessince(std::size_t from) {
    std::vector<int> out;
    for (std::size_t i = from; i < speakerlog().size(); ++i) {
        if (speakerlog()[i].hz != 0) {
            out.push_back(speakerlog()[i].hz);
        }
    }
    return out;
}

const std::vector<int> LEVELSTART_PITCHES = {247, 278, 312, 278, 247, 278, 312, 247, 247};
const std::vector<int> WORMDIES_PITCHES = {78, 82, 92, 78, 82, 69};

// rowtext takes the row first, then the starting column and the width: columns 27 to 51 of row 12.
// cellattr, used further down, takes the column first.
std::string boxtext() {
    return rowtext(12, 27, 25);
}

// A player who does one thing after another: each step waits until its moment comes (looked at
// whenever the game reads the keyboard) and then looks at the screen and types.
struct STEP {
    // Called again at each read until it gives true, so it may also gather data on the way, as the
    // border test does with headcols.
    std::function<bool()> when;
    std::function<void()> act;
};

class WholeGameTest : public GameTest {
  protected:
    // Plays a whole game by script. The hook does at most one step per keyboard read, so two steps
    // in a row that wait for the same state are met at different reads.
    void play(std::vector<STEP> steps, std::uint8_t maxworms = 1) {
        std::size_t next = 0;
        setpollhook([&] {
            if (next < steps.size() && steps[next].when()) {
                steps[next++].act();
            }
        });
        // game is global and still holds whatever an earlier test left in it.
        game = GAME{};
        runmain(maxworms);
        // A game that ends early leaves steps undone; without this their checks would be skipped
        // in silence.
        EXPECT_EQ(next, steps.size()) << "the game ended before step " << next;
    }
    // state is captured by value because the returned function outlives this call, while game is
    // looked at afresh each time.
    static std::function<bool()> in(std::uint8_t state) {
        return [state] { return game.state == state; };
    }
};

TEST_F(WholeGameTest, IntroLevelOneARunIntoTheBorderTheDeathAndQuitting) {
    std::uint64_t playstart = 0;
    std::size_t speakerbefore = 0;
    std::size_t speakerplay = 0;
    std::vector<int> headcols;
    play({
        {in(STATE_INTRO),
         [] {
             EXPECT_EQ(rowtext(3, 25, 29), "- *    T a v o l i n e    * -");
             EXPECT_EQ(rowtext(22, 27, 25), "Press any key to continue");
             EXPECT_EQ(rowtext(0, 0, 10), "  *    *  ")
                 << "the ring as the tune leaves it: phase 4";
             pushkey('x');
         }},
        {in(STATE_INITLEVEL),
         [&] {
             EXPECT_EQ(boxtext(), " Push Space bar to start!");
             EXPECT_EQ(rowtext(0, 0, 9), "Level:  1");
             // The mark comes before Space is pushed, as the start tune plays between this box and
             // the first read in play.
             speakerbefore = speakerlog().size();
             pushkey(' ');
         }},
        {in(STATE_PLAY),
         [&] {
             EXPECT_EQ(pitchessince(speakerbefore), LEVELSTART_PITCHES);
             playstart = now_units();
             speakerplay = speakerlog().size();
         }},
        // No key: the worm runs right from column 50 until the border stops it.
        {[&] {
             // The step before used up the first read in play, so recording begins after the first
             // move: columns 51 to 78 give 28 entries, and the read at the stop repeats 78 as the
             // 29th.
             if (game.state == STATE_PLAY) {
                 headcols.push_back(game.worm[0].scale[0].col);
             }
             return game.state == STATE_WORMDIES;
         },
         [&] {
             ASSERT_FALSE(headcols.empty());
             EXPECT_EQ(headcols.back(), 78);
             EXPECT_EQ(headcols.size(), 29u) << "a read after each of 28 moves and the stop";
             EXPECT_EQ(pitchessince(speakerplay), WORMDIES_PITCHES);
             EXPECT_EQ(now_units() - playstart, 28 * TICK_ONEWORM + WORMDIES_UNITS);
             EXPECT_EQ(boxtext(), "Diroz dies! Push Space ->");
             // One death takes a life, 5 to 4, and 1000 points even from a score of 0, so the
             // score has to be signed.
             EXPECT_EQ(rowtext(0, 0, 44), "Level:  1   DIROZ ->  Lives:  4        -1000");
             EXPECT_EQ(game.worm[0].scale[0].col, 50) << "back at its start cell";
             pushkey(' ');
         }},
        {in(STATE_PLAY), [] { pushkey(KEY_ESC); }},
        {in(STATE_QUIT),
         [] {
             EXPECT_EQ(boxtext(), "      Quit (Y/N)?        ");
             pushkey('N');
         }},
        {in(STATE_PLAY),
         [] {
             EXPECT_EQ(boxtext().substr(0, 5), "     ") << "the box is gone";
             pushkey(KEY_ESC);
         }},
        {in(STATE_QUIT), [] { pushkey('Y'); }},
    });
    for (int r = 0; r < SCREEN_ROWS; ++r) {
        // ASSERT ends the test at the first wrong row or cell instead of reporting each one.
        ASSERT_EQ(rowtext(r), std::string(80, ' ')) << "row " << r;
        for (int c = 0; c < SCREEN_COLS; ++c) {
            ASSERT_EQ(cellattr(c, r), 0x0F) << c << "," << r;
        }
    }
    EXPECT_EQ(cursor(), std::make_pair(1, 1));
}

TEST_F(WholeGameTest, TwoWormsShowTheWholeStatusLine) {
    play({{in(STATE_INTRO), [] { pushkey(' '); }},
          {in(STATE_INITLEVEL),
           [] {
               EXPECT_EQ(rowtext(0), "          0  Lives:  5   <- RUVA    Level:  1   DIROZ ->  "
                                     "Lives:  5            0");
               pushkey(' ');
           }},
          {in(STATE_PLAY), [] { pushkey(KEY_ESC); }},
          {in(STATE_QUIT), [] { pushkey('y'); }}},
         2);
}

// The autopilot plays level 1 and is watched as it eats.
TEST_F(WholeGameTest, EatingTheNineDigitsLeadsToLevelTwo) {
    AUTOPILOT pilot;
    pilot.levels = 1;
    char lastdigit = '1';
    int lastsize = 2; // len + grow: a move keeps it, eating digit d adds 4 x d
    std::int32_t lastscore = 0;
    int eaten = 0;
    std::size_t speakerbefore = 0;
    bool sawlevel2 = false;
    // Compares before it updates, so each difference covers one digit. Eating 1 gives 100 points
    // and takes len + grow from 2 to 6; eating 2 gives 200 more and takes it to 14.
    pilot.watch = [&] {
        const WORM &w = game.worm[0];
        if (game.state == STATE_PLAY && game.currentlevel == 1 && game.eatnum != lastdigit) {
            const int d = lastdigit - '0';
            EXPECT_EQ(game.eatnum, lastdigit + 1);
            EXPECT_EQ(w.score - lastscore, 100 * d);
            EXPECT_EQ(w.len + w.grow - lastsize, 4 * d);
            lastdigit = static_cast<char>(game.eatnum);
            ++eaten;
        }
        if (game.state == STATE_PLAY) {
            lastscore = w.score;
            lastsize = w.len + w.grow;
        }
        // The state can be seen at several reads while the box waits; the flag keeps these checks
        // and the speaker mark to the first.
        if (game.state == STATE_INITLEVEL && game.currentlevel == 2 && !sawlevel2) {
            sawlevel2 = true;
            EXPECT_EQ(boxtext(), " Push Space bar to start!");
            // 100 x (1 + 2 + ... + 9) = 4500. The ninth digit's points are checked here because
            // the block above looks at level 1 alone.
            EXPECT_EQ(w.score, 4500 - 1000 * pilot.deaths);
            EXPECT_EQ(rowtext(0, 0, 9), "Level:  2");
            // Level 2's bar on half-row 24, columns 19 to 59: the upper halves of row 12.
            EXPECT_EQ(game.scrmap[24][18].ch, ' ');
            EXPECT_EQ(game.scrmap[24][19].ch, 223);
            EXPECT_EQ(game.scrmap[24][59].ch, 223);
            EXPECT_EQ(game.scrmap[24][60].ch, ' ');
            // Digits 1 to 8 alone bring the player's len + grow to 2 + 4 x 36 = 146, so this shows
            // that a new level starts the worms afresh.
            for (const WORM &each : game.worm) {
                EXPECT_EQ(each.len, 2);
                EXPECT_EQ(each.grow, 0);
            }
            EXPECT_EQ(w.scale[0].col, 60);
            EXPECT_EQ(w.scale[0].row, 7);
            speakerbefore = speakerlog().size();
        }
    };
    testing::engage(pilot);
    game = GAME{};
    runmain();
    EXPECT_TRUE(sawlevel2);
    EXPECT_EQ(eaten, 8) << "digits 1 to 8 lead to the next digit";
    EXPECT_EQ(pilot.deaths, 0);
    EXPECT_EQ(pitchessince(speakerbefore), LEVELSTART_PITCHES);
}

} // namespace
} // namespace tavoline

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "game/computer.h"
#include "game/statemachine.h"
#include "platform/replay/tap.h"
#include "support/fixture.h"

namespace tavoline {
namespace {

using testing::GameTest;
using namespace headless;

class StateMachineTest : public GameTest {};

// What the defaults make of a new game, as the player sees it at the first look at the keys in
// play: the board's border, its colours, the worms' names, colours and lives, the level.
struct FirstPlay {
    std::string status;   // the status line
    int walls[4][2] = {}; // a cell of each side of the border: its character and attribute
    int headattribute[2] = {-1, -1}; // the worms' heads
    int rowbelowborder = -1;         // the attribute of a blank inside the board
};

FirstPlay firstplay(std::uint8_t maxworms) {
    FirstPlay seen;
    bool looked = false;
    setpollhook([&] {
        if (game.state != STATE_PLAY || looked) {
            return;
        }
        looked = true;
        seen.status = rowtext(0);
        const std::pair<int, int> sides[4] = {{40, 1}, {40, 24}, {0, 12}, {79, 12}};
        for (int i = 0; i < 4; ++i) {
            seen.walls[i][0] = cellchar(sides[i].first, sides[i].second);
            seen.walls[i][1] = cellattr(sides[i].first, sides[i].second);
        }
        for (int w = 0; w < game.maxworms; ++w) {
            const auto &head = game.worm[w].scale[0];
            seen.headattribute[w] = cellattr(head.col, head.row / 2);
        }
        seen.rowbelowborder = cellattr(5, 5);
    });
    pushkey('x');
    pushkey(' ');
    pushkey(27);
    pushkey('Y');
    game = GAME{};
    runmain(maxworms);
    EXPECT_TRUE(looked) << "no play";
    return seen;
}

// The PC's attribute bytes: background in the high nibble, foreground in the low one.
constexpr int LIGHTRED_ON_BLUE = 0x1C;
constexpr int YELLOW_ON_BLUE = 0x1E;
constexpr int LIGHTMAGENTA_ON_BLUE = 0x1D;

TEST_F(StateMachineTest, ANewGameIsDrawnWithTheDefaults) {
    const FirstPlay seen = firstplay(1);
    EXPECT_EQ(seen.status.substr(0, 44), "Level:  1   DIROZ ->  Lives:  5            0")
        << "level 1, Diroz with five lives";
    EXPECT_EQ(seen.status.find("RUVA"), std::string::npos) << "one worm unless asked";
    // The border from the top half of row 1 to the bottom half of row 24, columns 0 to 79, in
    // light red on blue: the upper half block, the lower half block, the full block.
    EXPECT_EQ(seen.walls[0][0], 223);
    EXPECT_EQ(seen.walls[1][0], 220);
    EXPECT_EQ(seen.walls[2][0], 219);
    EXPECT_EQ(seen.walls[3][0], 219);
    for (const auto &wall : seen.walls) {
        EXPECT_EQ(wall[1], LIGHTRED_ON_BLUE);
    }
    EXPECT_EQ(seen.headattribute[0], YELLOW_ON_BLUE) << "Diroz is yellow";
    EXPECT_EQ(seen.rowbelowborder >> 4, 1) << "the board is blue";
}

TEST_F(StateMachineTest, TwoPlayersBringRuvaWithFiveLives) {
    const FirstPlay seen = firstplay(2);
    EXPECT_EQ(seen.status,
              "          0  Lives:  5   <- RUVA    Level:  1   DIROZ ->  Lives:  5            0");
    EXPECT_EQ(seen.headattribute[0], YELLOW_ON_BLUE) << "Diroz is yellow";
    EXPECT_EQ(seen.headattribute[1], LIGHTMAGENTA_ON_BLUE) << "Ruva is light magenta";
}

// A half of a cell shared with a wall or with the other worm is marked by the background: the
// two marks differ from each other and from the board's own.
TEST_F(StateMachineTest, TheHalfCellMarksAreDistinctBackgrounds) {
    EXPECT_NE(game.hurdlecolorshade, game.bgcolor);
    EXPECT_NE(game.wormcolorshade, game.bgcolor);
    EXPECT_NE(game.hurdlecolorshade, game.wormcolorshade);
    EXPECT_EQ(game.hurdlecolorshade, 4) << "red";
    EXPECT_EQ(game.wormcolorshade, 5) << "magenta";
}

TEST_F(StateMachineTest, SetLevelStartsAtOneCountsUpAndWraps) {
    setlevel(0);
    EXPECT_EQ(game.currentlevel, 1);
    setlevel(1);
    EXPECT_EQ(game.currentlevel, 2);
    for (const int other : {-1, 2, 7, 255}) {
        setlevel(other);
        EXPECT_EQ(game.currentlevel, 2);
    }
    game.currentlevel = 255;
    setlevel(1);
    EXPECT_EQ(game.currentlevel, 0);
}

TEST_F(StateMachineTest, StartAndNewGameSetModeLevelLivesAndScores) {
    game.worm[0].score = 77;
    game.worm[1].lives = -3;
    onstart();
    EXPECT_EQ(textmodecalls(), std::vector<int>{2});
    EXPECT_EQ(game.currentlevel, 1);
    EXPECT_EQ(game.newstate, STATE_INTRO);
    oninitgame();
    for (const WORM &w : game.worm) {
        EXPECT_EQ(w.lives, 5);
        EXPECT_EQ(w.score, 0);
    }
    EXPECT_EQ(game.currentlevel, 1);
    EXPECT_EQ(game.newstate, STATE_INITLEVEL);
}

// A key for the intro, Space for the level's start box, Esc in play and Y to the quit question.
void pushquickgame() {
    pushkey('x');
    pushkey(' ');
    pushkey(27);
    pushkey('Y');
}

TEST_F(StateMachineTest, ARunEndsOnABlankScreenWithTheCursorHome) {
    pushquickgame();
    game = GAME{};
    runmain();
    for (int r = 0; r < SCREEN_ROWS; ++r) {
        ASSERT_EQ(rowtext(r), std::string(80, ' '));
        for (int c = 0; c < SCREEN_COLS; ++c) {
            ASSERT_EQ(cellattr(c, r), 0x0F) << c << "," << r;
        }
    }
    EXPECT_EQ(cursor(), std::make_pair(1, 1));
    EXPECT_EQ(game.state, STATE_END);
    EXPECT_EQ(game.currentlevel, 1);
    EXPECT_EQ(textmodecalls(), std::vector<int>{2});
}

TEST_F(StateMachineTest, TheScreenIsClearedBeforeTheTextModeIsSet) {
    pushquickgame();
    game = GAME{};
    runmain();
    ASSERT_GE(gotoxycalls().size(), 2u);
    EXPECT_EQ(gotoxycalls().front(), std::make_pair(80, 25));
    EXPECT_EQ(gotoxycalls().back(), std::make_pair(1, 1));
}

TEST_F(StateMachineTest, TwoPlayersPutsTheSecondWormInPlay) {
    pushquickgame();
    game = GAME{};
    runmain(2);
    EXPECT_EQ(game.maxworms, 2);
}

// A game ended from inside (the page's Ctrl+C, a recording dropped on it) leaves the records as
// it had them: the demo running, a key half typed. Reset, the next game starts as a run's first
// does, and a recorded game plays back to its end.
TEST_F(StateMachineTest, TheResetLeavesNothingOfAGameEndedInsideTheDemo) {
    struct Ended {};
    computer.demo = true;
    int polls = 0; // in the demo's play
    setpollhook([&polls] {
        if (computer.demorunning && game.state == STATE_PLAY && ++polls == 50) {
            throw Ended{};
        }
    });
    EXPECT_THROW(runmain(), Ended);
    ASSERT_TRUE(computer.demorunning);
    setpollhook(nullptr);

    resetrecords();
    replay::Recording recording;
    std::string error;
    ASSERT_TRUE(replay::loadrecording(TAVOLINE_CORPUS_DIR "/oneworm.rec", recording, error))
        << error;
    computer.opponent = recording.options.computer;
    computer.demo = recording.options.demo;
    const int players = recording.options.players;
    replay::startplayback(std::move(recording), false);
    try {
        runmain(static_cast<std::uint8_t>(players));
        error = replay::unplayed();
    } catch (const replay::PlaybackOver &over) {
        error = over.message;
    }
    EXPECT_EQ(error, "");
    EXPECT_GE(game.currentlevel, 3) << "the recorded game reaches level 3";
}

} // namespace
} // namespace tavoline

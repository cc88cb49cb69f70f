/*
 * Calls the handlers for a level's start, an eaten digit, a death, quit and pause directly and
 * checks what they leave behind: the board, the worms' figures, the tones logged and the state
 * requested in game.newstate. The fixture supplies a board without a digit, and the tests put
 * digits and worms where a case needs them. A handler that opens a box waits for a key, so a poll
 * hook has to supply one while the handler runs; answerbox does that and returns the text it saw.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/events.h"
#include "game/testboard.h"
#include "support/fixture.h"

namespace tavoline {
namespace {

using testing::boardwithoutdigit;
using testing::GameTest;
using testing::putdigit;
using testing::putworm;
using namespace headless;

// The pitches the speaker was switched on at, in order.
std::vector<int> pitches() {
    std::vector<int> out;
    for (const SpeakerEvent &e : speakerlog()) {
        // Events with 0 Hz switch the speaker off. Dropping them keeps two equal tones in a row as
        // two entries, as in the closing 247, 247 of the level's tune.
        if (e.hz != 0) {
            out.push_back(e.hz);
        }
    }
    return out;
}

const std::vector<int> LEVELSTART_PITCHES = {247, 278, 312, 278, 247, 278, 312, 247, 247};
const std::vector<int> WORMHITSNUM_PITCHES = {123, 123, 123, 156};
const std::vector<int> WORMDIES_PITCHES = {78, 82, 92, 78, 82, 69};

// Where the digit stands: the text cells whose halves both hold a digit, and any half alone.
struct DIGITS {
    int cells = 0;  // text cells with the same digit in both halves
    int halves = 0; // half-cells holding a digit
    char digit = 0;
};

// A digit is two half-cells high. One on half-rows 24 and 25 gives halves 2 and cells 1; one on 25
// and 26 would give halves 2 but cells 0, as it straddles two text cells. With several digits on
// the board, digit holds the last one scanned.
DIGITS finddigits() {
    DIGITS d;
    for (int r = 0; r < BOARD_HALFROWS; ++r) {
        for (int c = 0; c < BOARD_COLS; ++c) {
            const std::uint8_t ch = game.scrmap[r][c].ch;
            if (isdigitch(ch)) {
                ++d.halves;
                d.digit = static_cast<char>(ch);
                if (r % 2 == 0 && game.scrmap[r + 1][c].ch == ch) {
                    ++d.cells;
                }
            }
        }
    }
    return d;
}

std::string boxtext() {
    // The box's text is 25 characters wide, so shorter messages come back padded with blanks.
    return rowtext(12, 27, 25);
}

class EventsTest : public GameTest {
  protected:
    void SetUp() override {
        GameTest::SetUp();
        game.currentlevel = 1;
        for (WORM &w : game.worm) {
            w.lives = 5;
            w.score = 0;
        }
        // The board is built after the level number is set; a test that changes the level has to
        // build it again.
        boardwithoutdigit();
    }
    // Runs `handler` with the box it opens answered by `answer`; returns the box's text.
    static std::string answerbox(void (*handler)(), int answer) {
        std::string shown;
        setpollhook([&] {
            if (keyswaiting() == 0) {
                // The text is read here, while the box is open, because the handler may have
                // restored the screen by the time it returns.
                shown = boxtext();
                pushkey(answer);
            }
        });
        handler();
        // The hook holds references to this function's locals and must not outlive the call.
        setpollhook(nullptr);
        return shown;
    }
};

TEST_F(EventsTest, ALevelStartsWithItsBoardTheDigitOneTheBoxAndThenTheTune) {
    // 99 makes the test fail if the hook never runs. Each poll overwrites the value, so 0 at the
    // end also means that no poll came after the first tone.
    std::size_t speakerbeforebox = 99;
    setpollhook([&] {
        speakerbeforebox = speakerlog().size();
        pushkey(' ');
    });
    oninitlevel();
    EXPECT_EQ(speakerbeforebox, 0u) << "the tune follows the answered box";
    EXPECT_EQ(pitches(), LEVELSTART_PITCHES);
    EXPECT_EQ(speakerhz(), 0);
    EXPECT_EQ(game.newstate, STATE_PLAY);
    const DIGITS d = finddigits();
    EXPECT_EQ(d.cells, 1);
    EXPECT_EQ(d.digit, '1');
    EXPECT_EQ(game.eatnum, '1');
    EXPECT_EQ(rowtext(0, 0, 9), "Level:  1");
    EXPECT_EQ(cellchar(0, 1), 219) << "the border";
    EXPECT_EQ(cellattr(40, 1), 0x1C);
}

struct EatCase {
    char digit;
    int grow;  // worm 0's grow afterwards
    int score; // and its score
    char next; // the digit on the board afterwards, 0 for none
    std::uint8_t newstate;
    int level;
};

class EatTest : public EventsTest, public ::testing::WithParamInterface<EatCase> {};

TEST_P(EatTest, EatingScoresGrowsAndPlacesTheNextDigit) {
    const EatCase &tc = GetParam();
    game.worm[0].grow = 3;
    game.worm[0].score = 250;
    game.worm[1].grow = 7;
    // The digit covers half-rows 24 and 25, and the head moves onto the lower one.
    putdigit(51, 25, tc.digit); // right in front of worm 0's head at (50, 25)
    onnumbereat();

    const WORM &w = game.worm[0];
    EXPECT_EQ(w.scale[0].col, 51);
    EXPECT_EQ(w.scale[0].row, 25);
    EXPECT_EQ(w.len, 3) << "the move onto the digit used one pending segment";
    EXPECT_EQ(w.grow, tc.grow);
    EXPECT_EQ(w.score, tc.score);
    EXPECT_EQ(pitches(), WORMHITSNUM_PITCHES);
    EXPECT_EQ(game.scrmap[24][51].ch, ' ') << "the digit's other half is cleared";
    const DIGITS d = finddigits();
    // Counting halves over the whole board also finds a lone half left behind, which cells would
    // miss.
    EXPECT_EQ(d.halves, tc.next == 0 ? 0 : 2);
    EXPECT_EQ(d.digit, tc.next);
    EXPECT_EQ(game.newstate, tc.newstate);
    EXPECT_EQ(game.currentlevel, tc.level);
    // Finishing the level drops the pending growth of both worms, even of worm 1, which is not in
    // play here.
    if (tc.digit == '9') {
        EXPECT_EQ(game.worm[1].grow, 0);
    }
}

// A digit n adds 4n to grow and 100n to the score. For 4, the move takes grow from 3 to 2, then 16
// is added, and 250 becomes 650. The 9 pays its 900 points too, but ends the level: no growth is
// kept and no digit follows.
INSTANTIATE_TEST_SUITE_P(Digits, EatTest,
                         ::testing::Values(EatCase{'1', 2 + 4, 350, '2', STATE_PLAY, 1},
                                           EatCase{'4', 2 + 16, 650, '5', STATE_PLAY, 1},
                                           EatCase{'9', 0, 1150, 0, STATE_INITLEVEL, 2}),
                         [](const ::testing::TestParamInfo<EatCase> &digitcase) {
                             // Adding a char to a string appends the character itself, giving
                             // names such as Digit4; gtest accepts only letters, digits and
                             // underscores here.
                             return std::string("Digit") + digitcase.param.digit;
                         });

TEST_F(EventsTest, NoWormFacingTheDigitIsAnInternalError) {
    // The handler gets no worm as an argument and looks for the one facing the digit itself. Worm
    // 0 at (50, 25) is nowhere near this one.
    putdigit(40, 10, '3');
    EXPECT_THROW(onnumbereat(), AssertionFailed);
}

TEST_F(EventsTest, ADeathCostsALifeAndAThousandAndRebuildsTheLevel) {
    game.currentlevel = 2;
    boardwithoutdigit();
    putdigit(40, 30, '6');
    // Segments are listed head first, so the neck at half-row 22 lies behind a head moving down.
    putworm(0, {{55, 23}, {55, 22}}, DIR_DOWN); // facing the bar on half-row 24
    game.worm[0].score = 300;
    game.worm[0].grow = 5;
    const std::string shown = answerbox(onwormdies, ' ');

    EXPECT_EQ(shown, "Diroz dies! Push Space ->");
    EXPECT_EQ(pitches(), WORMDIES_PITCHES);
    EXPECT_EQ(game.worm[0].lives, 4);
    // 300 less 1000: the score is not held at zero.
    EXPECT_EQ(game.worm[0].score, -700);
    EXPECT_EQ(game.worm[1].lives, 5);
    EXPECT_EQ(game.currentlevel, 2);
    // Back at the level's start cells, two segments, the digits from 1 again.
    EXPECT_EQ(game.worm[0].scale[0].col, 60);
    EXPECT_EQ(game.worm[0].scale[0].row, 7);
    EXPECT_EQ(game.worm[0].len, 2);
    EXPECT_EQ(game.worm[0].grow, 0);
    EXPECT_EQ(finddigits().digit, '1');
    EXPECT_EQ(rowtext(0, 0, 44), "Level:  2   DIROZ ->  Lives:  4         -700");
    EXPECT_EQ(game.newstate, STATE_PLAY);
}

TEST_F(EventsTest, QuitOnYEndsAndAnyOtherAnswerPlaysOnWithTheScreenAsItWas) {
    const struct {
        int answer;
        std::uint8_t state;
    } cases[] = {{'y', STATE_END}, {'Y', STATE_END}, {'n', STATE_PLAY}, {'N', STATE_PLAY}};
    // The refusals run after the acceptances, so newstate still holds STATE_END and the handler
    // has to write STATE_PLAY over it.
    for (const auto &tc : cases) {
        const std::string before = rowtext(12);
        EXPECT_EQ(answerbox(onquit, tc.answer), "      Quit (Y/N)?        ");
        EXPECT_EQ(game.newstate, tc.state) << tc.answer;
        EXPECT_EQ(rowtext(12), before);
    }
}

TEST_F(EventsTest, PauseShowsItsBoxAndPlaysOn) {
    // The score is changed without drawing it, so finding 1234 in row 0 shows that the handler
    // redraws the status line.
    game.worm[0].score = 1234;
    EXPECT_EQ(answerbox(onpause, ' '), "Game Paused...Push Space!");
    EXPECT_EQ(rowtext(0, 0, 44), "Level:  1   DIROZ ->  Lives:  5         1234");
    EXPECT_EQ(game.newstate, STATE_PLAY);
}

class TwoWormEventsTest : public testing::TwoWorms<EventsTest> {};

TEST_F(TwoWormEventsTest, WhenBothFaceTheDigitWormZeroEatsIt) {
    putdigit(40, 20, '2'); // half-rows 20 and 21
    // Worm 0 faces the digit's upper half from above and worm 1 its lower half from below, so both
    // qualify and the order of the search decides.
    putworm(0, {{40, 19}, {40, 18}}, DIR_DOWN);
    putworm(1, {{40, 22}, {40, 23}}, DIR_UP);
    onnumbereat();
    EXPECT_EQ(game.worm[0].score, 200);
    EXPECT_EQ(game.worm[0].grow, 8);
    EXPECT_EQ(game.worm[1].score, 0);
    EXPECT_EQ(game.worm[1].scale[0].row, 22);
}

TEST_F(TwoWormEventsTest, WormOneEatsWhenOnlyItFacesTheDigit) {
    putdigit(29, 25, '5'); // in front of worm 1 at (30, 25), moving left
    onnumbereat();
    EXPECT_EQ(game.worm[1].score, 500);
    // Five times 4, with nothing used up by the move because no growth was pending.
    EXPECT_EQ(game.worm[1].grow, 20);
    EXPECT_EQ(game.worm[0].score, 0);
    EXPECT_EQ(finddigits().digit, '6');
}

TEST_F(TwoWormEventsTest, WhenBothAreBlockedOnlyWormZeroDies) {
    // Columns 78 and 1 are the last free ones beside the border, so neither worm can move. One
    // call charges one death, and worm 1 keeps its lives and score.
    putworm(0, {{78, 25}, {77, 25}}, DIR_RIGHT);
    putworm(1, {{1, 25}, {2, 25}}, DIR_LEFT);
    EXPECT_EQ(answerbox(onwormdies, ' '), "Diroz dies! Push Space ->");
    EXPECT_EQ(game.worm[0].lives, 4);
    EXPECT_EQ(game.worm[1].lives, 5);
    EXPECT_EQ(game.worm[1].score, 0);
}

TEST_F(TwoWormEventsTest, WormOnesDeathNamesRuva) {
    putworm(1, {{1, 25}, {2, 25}}, DIR_LEFT);
    EXPECT_EQ(answerbox(onwormdies, ' '), "<- Ruva dies! Push Space ");
    EXPECT_EQ(game.worm[1].lives, 4);
    EXPECT_EQ(game.worm[1].score, -1000);
    EXPECT_EQ(game.worm[0].lives, 5);
    // With two worms in play, row 0 opens with worm 1's figures, where a game with one worm shows
    // the level.
    EXPECT_EQ(rowtext(0, 0, 32), "      -1000  Lives:  4   <- RUVA");
}

} // namespace
} // namespace tavoline

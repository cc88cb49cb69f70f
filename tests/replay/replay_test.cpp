// Recording on the headless machine and playing back: the same cells at every tick, and faults of
// a recording that no longer fits the game.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "game/statemachine.h"
#include "platform/replay/endbox.h"
#include "platform/replay/tap.h"
#include "support/corpus.h"
#include "support/fixture.h"

namespace tavoline {
namespace {

using testing::GameTest;
using namespace headless;

class RoundTripTest : public ::testing::TestWithParam<testing::CORPUSGAME> {};

// The autopilot plays, with a pause, a quit question answered N and deaths; the playback of its
// recording shows the same cells at every tick, and the same scores, lives and digits.
TEST_P(RoundTripTest, PlaybackShowsTheSameCellsAtEveryTick) {
    std::string live;
    const std::string recording = testing::recordgame(GetParam(), &live);
    ASSERT_NE(live.find("\nlevel 2: "), std::string::npos) << live;
    EXPECT_EQ(testing::firstdifference(testing::summarize(recording), live), "");
}

INSTANTIATE_TEST_SUITE_P(Replay, RoundTripTest,
                         ::testing::Values(testing::CORPUSGAME{"OneWorm", 1, 2},
                                           testing::CORPUSGAME{"TwoWorms", 2, 2},
                                           testing::CORPUSGAME{"AgainstTheComputer", 2, 2, true}),
                         [](const auto &row) { return std::string(row.param.name); });

class PlaybackTest : public GameTest {
  protected:
    // Plays `text` back, `hook` run at every look of the machine's keys; what ended it.
    replay::PlaybackOver play(
        const std::string &text, bool realpace = false, std::function<void()> hook = [] {}) {
        replay::Recording recording;
        std::string error;
        EXPECT_TRUE(replay::parse(text, recording, error)) << error;
        setpollhook(std::move(hook));
        replay::startplayback(recording, realpace);
        try {
            runmain(static_cast<std::uint8_t>(recording.options.players));
        } catch (const replay::PlaybackOver &over) {
            return over;
        }
        return {replay::PlaybackOver::Why::finished, replay::unplayed()};
    }
};

const std::string HEAD = "tavoline-replay 1\nplayers 1\n";

TEST_F(PlaybackTest, AKeyWhereTheGameReadsNoneSaysWhereItIs) {
    // Read 1 is the title screen asking whether a key is waiting, not reading one.
    const replay::PlaybackOver over = play(HEAD + "key 1 32\nend 5\n");
    EXPECT_EQ(over.why, replay::PlaybackOver::Why::mismatch);
    EXPECT_EQ(over.message,
              "line 3: at read 1 the recording has a key, but the game looks whether a key is "
              "waiting");
}

TEST_F(PlaybackTest, AReadOfTheGameThatTheRecordingLacksSaysSo) {
    // The title takes its key at read 2; the start box reads one at read 4.
    const replay::PlaybackOver over = play(HEAD + "hit 1\nkey 2 32\ntime 3 7\nend 9\n");
    EXPECT_EQ(over.why, replay::PlaybackOver::Why::mismatch);
    EXPECT_EQ(over.message,
              "line 6: at read 4 the game reads a key, but the recording has nothing there");
}

TEST_F(PlaybackTest, ARecordingCutShortEndsThePlaybackThere) {
    const replay::PlaybackOver over = play(HEAD + "hit 1\nkey 2 32\ntime 3 7\nkey 4 32\nend 10\n");
    EXPECT_EQ(over.why, replay::PlaybackOver::Why::finished);
    EXPECT_EQ(replay::reads(), 10u);
    EXPECT_EQ(game.state, STATE_PLAY);
    EXPECT_EQ(rowtext(0, 0, 9), "Level:  1");
}

// The whole screen, two bytes a cell.
std::string screencells() {
    std::string cells(SCREEN_BYTES, '\0');
    gettext(1, 1, SCREEN_COLS, SCREEN_ROWS, cells.data());
    return cells;
}

// At real pace the end of the recording is not a picture that looks frozen: a box of the
// replay's own says so over it, from the read after the last until a key, and the cells under
// the box come back.
TEST_F(PlaybackTest, AtRealPaceTheEndIsABoxUntilAKeyAndItsCellsComeBack) {
    const int textrow = replay::ENDBOX_TOP;      // 0-based, the row inside the frame
    const int textcol = replay::ENDBOX_LEFT + 1; // 0-based, after the frame and a blank
    const std::string text = replay::ENDBOX_TEXT;
    std::string before; // the screen as the game's last read left it
    std::string boxed;  // the screen with the box
    std::uint64_t shownat = 0;
    int lookswithoutbox = 0;
    const replay::PlaybackOver over =
        play(HEAD + "hit 1\nkey 2 32\ntime 3 7\nkey 4 32\nend 10\n", true, [&] {
            if (rowtext(textrow, textcol, static_cast<int>(text.size())) != text) {
                before = screencells();
                if (replay::reads() == 10 && ++lookswithoutbox == 1000) {
                    pushkey(27); // no box came: the test fails rather than waits for ever
                }
            } else if (boxed.empty()) {
                boxed = screencells();
                shownat = replay::reads();
                pushkey('x');
            }
        });
    EXPECT_EQ(over.why, replay::PlaybackOver::Why::stopped);
    ASSERT_FALSE(boxed.empty()) << "no box at the end";
    EXPECT_EQ(shownat, 10u) << "shown before the recording's last read";
    EXPECT_EQ(rowtext(0, 0, 9), "Level:  1") << "the last picture, under the box";
    EXPECT_EQ(screencells(), before) << "the cells under the box did not come back";
    // Only the box's own cells changed, each to a character of the box in its colours.
    for (int i = 0; i < SCREEN_CELLS; ++i) {
        const int col = i % SCREEN_COLS + 1;
        const int row = i / SCREEN_COLS + 1;
        const bool inbox = col >= replay::ENDBOX_LEFT && col <= replay::ENDBOX_RIGHT &&
                           row >= replay::ENDBOX_TOP && row <= replay::ENDBOX_BOTTOM;
        const auto at = static_cast<std::size_t>(i) * 2;
        if (!inbox) {
            ASSERT_EQ(boxed.substr(at, 2), before.substr(at, 2)) << "cell " << col << "," << row;
        } else {
            ASSERT_EQ(static_cast<unsigned char>(boxed[at + 1]), 0x1F)
                << "cell " << col << "," << row;
        }
    }
    EXPECT_EQ(static_cast<unsigned char>(
                  boxed[static_cast<std::size_t>((replay::ENDBOX_TOP - 1) * SCREEN_COLS +
                                                 replay::ENDBOX_LEFT - 1) *
                        2]),
              0xC9)
        << "the frame's corner";
}

// A recording cut short plays up to its last whole line, and at real pace its box says it was cut
// short, at the read after its last event.
TEST_F(PlaybackTest, ACutRecordingPlaysToItsCutAndItsBoxSaysSo) {
    const std::string text = replay::ENDBOX_CUTSHORT_TEXT;
    std::uint64_t shownat = 0;
    int looks = 0;
    const replay::PlaybackOver over =
        play(HEAD + "hit 1\nkey 2 32\ntime 3 7\nkey 4 32\nhit 1", true, [&] {
            if (rowtext(replay::ENDBOX_TOP, replay::ENDBOX_LEFT + 1,
                        static_cast<int>(text.size())) == text) {
                shownat = replay::reads();
                pushkey('x');
            } else if (++looks == 100000) {
                pushkey(27); // no box came: the test fails rather than waits for ever
            }
        });
    EXPECT_EQ(over.why, replay::PlaybackOver::Why::stopped);
    EXPECT_EQ(shownat, 4u) << "the box at the read after the last whole line's";
    EXPECT_EQ(game.state, STATE_PLAY);
}

TEST_F(PlaybackTest, AGameThatEndsBeforeItsRecordingSaysSo) {
    // Esc and Y as soon as play starts: the game ends at read 7, the recording at 12.
    const replay::PlaybackOver over =
        play(HEAD + "hit 1\nkey 2 32\ntime 3 7\nkey 4 32\nhit 5\nkey 6 "
                    "27\nkey 7 89\nend 12\n");
    EXPECT_EQ(over.message, "line 10: the game ended at read 7, before the recording does");
}

} // namespace
} // namespace tavoline

// Recording on the headless machine and playing back: the same cells at every tick, and faults of
// a recording that no longer fits the game.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "game/statemachine.h"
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
    // Plays `text` back; what ended it.
    replay::PlaybackOver play(const std::string &text) {
        replay::Recording recording;
        std::string error;
        EXPECT_TRUE(replay::parse(text, recording, error)) << error;
        setpollhook([] {});
        replay::startplayback(recording, false);
        try {
            runmain(static_cast<std::uint8_t>(recording.options.players));
        } catch (const replay::PlaybackOver &over) {
            return over;
        }
        return {replay::PlaybackOver::Why::Finished, replay::unplayed()};
    }
};

const std::string HEAD = "tavoline-replay 1\nplayers 1\n";

TEST_F(PlaybackTest, AKeyWhereTheGameReadsNoneSaysWhereItIs) {
    // Read 1 is the title screen asking whether a key is waiting, not reading one.
    const replay::PlaybackOver over = play(HEAD + "key 1 32\nend 5\n");
    EXPECT_EQ(over.why, replay::PlaybackOver::Why::Mismatch);
    EXPECT_EQ(over.message,
              "line 3: at read 1 the recording has a key, but the game looks whether a key is "
              "waiting");
}

TEST_F(PlaybackTest, AReadOfTheGameThatTheRecordingLacksSaysSo) {
    // The title takes its key at read 2; the start box reads one at read 4.
    const replay::PlaybackOver over = play(HEAD + "hit 1\nkey 2 32\ntime 3 7\nend 9\n");
    EXPECT_EQ(over.why, replay::PlaybackOver::Why::Mismatch);
    EXPECT_EQ(over.message,
              "line 6: at read 4 the game reads a key, but the recording has nothing there");
}

TEST_F(PlaybackTest, ARecordingCutShortEndsThePlaybackThere) {
    const replay::PlaybackOver over = play(HEAD + "hit 1\nkey 2 32\ntime 3 7\nkey 4 32\nend 10\n");
    EXPECT_EQ(over.why, replay::PlaybackOver::Why::Finished);
    EXPECT_EQ(replay::reads(), 10u);
    EXPECT_EQ(game.state, STATE_PLAY);
    EXPECT_EQ(rowtext(0, 0, 9), "Level:  1");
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

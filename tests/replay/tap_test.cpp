// The input tap between the game's reads and the machine's: the same path for kbhit, getch and
// time, whether it is off, recording or playing back.
#include <gtest/gtest.h>

#include <string>

#include "platform/replay/tap.h"
#include "support/fixture.h"

namespace tavoline {
namespace {

using testing::GameTest;
using namespace headless;

class TapTest : public GameTest {};

TEST_F(TapTest, OffTheMachinesAnswersPassUntouched) {
    pushkey('x');
    settimeofdaystart(77);
    EXPECT_EQ(kbhit(), 1);
    EXPECT_EQ(getch(), 'x');
    EXPECT_EQ(time(), 77);
    EXPECT_EQ(replay::reads(), 0u);
}

// The recording holds what getch gave: an arrow is 0 and then its scan code, two reads.
TEST_F(TapTest, ARecordingHoldsTheCodesGetchGave) {
    std::string text;
    replay::startrecording(text, replay::GameOptions{});
    pushextkey(72);
    settimeofdaystart(5);
    EXPECT_EQ(kbhit(), 1);
    EXPECT_EQ(getch(), 0);
    EXPECT_EQ(getch(), 72);
    EXPECT_EQ(kbhit(), 0);
    EXPECT_EQ(time(), 5);
    replay::finish();
    EXPECT_EQ(text, replay::headtext(replay::GameOptions{}) +
                        "hit 1\nkey 2 0\nkey 3 72\ntime 5 5\nend 5\n");
}

// Esc on the machine stops a playback at any of the game's reads, the time too, and even when
// the time is the first read.
TEST_F(TapTest, EveryReadOfAPlaybackLooksForTheStopKey) {
    struct Case {
        const char *what;
        const char *events;
        int (*read)();
    };
    const Case cases[] = {
        {"kbhit", "hit 1\n", [] { return kbhit(); }},
        {"getch", "key 1 32\n", [] { return getch(); }},
        {"time", "time 1 7\n", [] { return static_cast<int>(time()); }},
    };
    for (const Case &c : cases) {
        replay::Recording recording;
        std::string error;
        ASSERT_TRUE(replay::parse(
            std::string("tavoline-replay 1\nplayers 1\n") + c.events + "end 1\n", recording, error))
            << error;
        replay::startplayback(recording, false);
        EXPECT_NE(c.read(), 27) << c.what << ": no key waits, the recording answers";
        replay::startplayback(recording, false);
        pushkey(27);
        try {
            c.read();
            ADD_FAILURE() << c.what << ": the playback went on";
        } catch (const replay::PlaybackOver &over) {
            EXPECT_EQ(over.why, replay::PlaybackOver::Why::stopped) << c.what;
        }
        EXPECT_EQ(keyswaiting(), 0u) << c.what << ": the stop key is taken";
    }
}

} // namespace
} // namespace tavoline

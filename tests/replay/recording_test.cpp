// The text format of recordings: what the reader takes, and the one line it gives for each fault.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/headless/headless.h"
#include "platform/replay/recording.h"
#include "platform/replay/tap.h"

namespace tavoline::replay {
namespace {

const std::string HEAD = "tavoline-replay 1\n";

TEST(RecordingText, ReadsBackWhatIsWritten) {
    Recording recording;
    recording.options = {2, true, false};
    const std::vector<Event> events = {{EventKind::hit, 5, 1, 0, 0},
                                       {EventKind::key, 6, 0, 0, 0},
                                       {EventKind::key, 7, 72, 0, 0},
                                       {EventKind::key, 12, 32, 2380, 0},
                                       {EventKind::time, 13, -5, 0, 0}};
    recording.events = pack(events);
    // The end may stand at the last event's own read, here 13, but not before it.
    recording.endread = 13;
    Recording back;
    std::string error;
    ASSERT_TRUE(parse(text(recording), back, error)) << error;
    EXPECT_EQ(back.options, recording.options);
    EXPECT_EQ(unpack(back.events), events);
    EXPECT_EQ(back.endread, 13u);
    EXPECT_EQ(unpack(back.events)[3].line, 9) << "after the version, the comment and three options";
}

TEST(RecordingText, TakesCommentsBlankLinesAndLinesEndedTheOtherWay) {
    Recording back;
    std::string error;
    ASSERT_TRUE(parse(HEAD + "\n  # a note\r\nhit 3\r\n\nend 3", back, error)) << error;
    EXPECT_EQ(back.options, GameOptions{});
    ASSERT_EQ(back.events.count, 1u);
    EXPECT_EQ(unpack(back.events)[0].line, 4);
}

// One refused text and its whole message. The name becomes part of the test's name, so it must be
// unique and hold only letters and digits.
struct FAULT {
    const char *name;
    std::string text;
    std::string error;
};

class RecordingFaultTest : public ::testing::TestWithParam<FAULT> {};

TEST_P(RecordingFaultTest, GivesOneLineNamingTheLine) {
    Recording back;
    std::string error;
    EXPECT_FALSE(parse(GetParam().text, back, error));
    EXPECT_EQ(error, GetParam().error);
    EXPECT_EQ(error.find('\n'), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, RecordingFaultTest,
    ::testing::Values(
        FAULT{"Empty", "", "line 1: the file is empty"},
        FAULT{"BadVersion", "tavoline-replay 2\nend 0\n",
              "line 1: version '2' of the format; this program reads version 1"},
        FAULT{"Foreign", "P6\n80 25\n",
              "line 1: not a tavoline recording (it starts with 'P6', not 'tavoline-replay 1')"},
        FAULT{"LineCutShort", HEAD + "hit 4\nkey 5\n",
              "line 3: 'key' is cut short: it wants a read number and a key code"},
        FAULT{"CutInTheFirstLine", "tavoline-rep",
              "line 1: the recording was cut short in this line: it has no 'end' line"},
        FAULT{"CutAfterTheFirstLine", "tavoline-replay 1\n",
              "line 1: the recording was cut short after this line: it has no 'end' line"},
        FAULT{"DamagedBeforeTheCut", HEAD + "hit 4\nkey x 3\nhit 9\nke",
              "line 3: the read 'x' is not a number"},
        FAULT{"CutShortWithTheComputerAndOnePlayer", HEAD + "computer 1\n",
              "line 2: the computer steers the second worm: 'computer 1' needs 'players 2'"},
        FAULT{"ComputerWithOnePlayer", HEAD + "players 1\ncomputer 1\ndemo 0\nhit 4\nend 4\n",
              "line 3: the computer steers the second worm: 'computer 1' needs 'players 2'"},
        FAULT{"OnePlayerAfterTheComputer", HEAD + "computer 1\nplayers 1\nend 0\n",
              "line 3: the computer steers the second worm: 'computer 1' needs 'players 2'"},
        FAULT{"ComputerWithoutPlayers", HEAD + "computer 1\nend 0\n",
              "line 2: the computer steers the second worm: 'computer 1' needs 'players 2'"},
        FAULT{"UnknownEvent", HEAD + "jump 4\nend 4\n", "line 2: unknown event 'jump'"},
        FAULT{"KeyOutOfRange", HEAD + "key 4 256\nend 4\n",
              "line 2: the key code '256' is out of range (0 to 255)"},
        FAULT{"ReadOutOfRange", HEAD + "hit 99999999999999999999\nend 4\n",
              "line 2: the read '99999999999999999999' is out of range (1 to 1000000000000)"},
        FAULT{"TimeOutOfRange", HEAD + "time 4 2147483648\nend 4\n",
              "line 2: the time '2147483648' is out of range (-2147483648 to 2147483647)"},
        FAULT{"NotANumber", HEAD + "hit 4x\nend 4\n", "line 2: the read '4x' is not a number"},
        FAULT{"BinaryGarbage", HEAD + std::string("hit \x01\xff\0\x7f", 8) + "\nend 1\n",
              "line 2: not text (a byte of value 1)"},
        FAULT{"ReadsGoingBack", HEAD + "hit 4\nhit 4\nend 4\n",
              "line 3: read 4 does not come after read 4"},
        FAULT{"EndBeforeTheLastEvent", HEAD + "hit 9\nend 4\n",
              "line 3: the end at read 4 comes before read 9"},
        FAULT{"AfterTheEnd", HEAD + "end 4\nhit 5\n", "line 3: something after the end"},
        FAULT{"OptionAfterEvents", HEAD + "hit 4\nplayers 2\nend 4\n",
              "line 3: option 'players' after the first event"},
        FAULT{"ThreePlayers", HEAD + "players 3\nend 0\n",
              "line 2: the number of players '3' is out of range (1 to 2)"}),
    [](const auto &row) { return std::string(row.param.name); });

// A recording without its end (the program killed, the disk full, the power gone) plays up to its
// last whole line: a part of a line left by the writing is not read, whatever it would read as
// ("key 5 3" of "key 5 32", "hit 1" of "hit 12").
struct CUT {
    const char *name;
    std::string text;
    std::size_t events;    // those kept
    // 0 when no event was kept
    std::uint64_t endread; // the last one's read
    // A partial line counts as the place of the cut; after a whole line, it is that line's number.
    int line;              // where it was cut
};

class RecordingCutShortTest : public ::testing::TestWithParam<CUT> {};

TEST_P(RecordingCutShortTest, PlaysUpToItsLastWholeLine) {
    Recording back;
    std::string error;
    ASSERT_TRUE(parse(GetParam().text, back, error)) << error;
    EXPECT_TRUE(back.cutshort);
    EXPECT_EQ(back.events.count, GetParam().events);
    EXPECT_EQ(back.endread, GetParam().endread);
    EXPECT_EQ(back.endline, GetParam().line);
}

// The first and fourth rows differ only in the final newline: without it 'key 5 3' is dropped and
// the end is read 4, with it the key is kept and the end is read 5. An option line after the head
// is enough to load with no events, whereas the head alone is refused.
INSTANTIATE_TEST_SUITE_P(
    Cuts, RecordingCutShortTest,
    ::testing::Values(CUT{"InALineThatWouldRead", HEAD + "hit 4\nkey 5 3", 1, 4, 3},
                      CUT{"InALineThatWouldGoBack", HEAD + "hit 4\nkey 5 32\nhit 1", 2, 5, 4},
                      CUT{"InTheMiddleOfAWord", HEAD + "hit 4\nke", 1, 4, 3},
                      CUT{"AfterAWholeLine", HEAD + "hit 4\nkey 5 3\n", 2, 5, 3},
                      CUT{"BeforeAnyEvent", HEAD + "players 2\n", 0, 0, 2}),
    [](const auto &row) { return std::string(row.param.name); });

// The files: a recording never overwrites one, and a fault names the file.
TEST(RecordingFile, AnExistingFileIsNeverOverwritten) {
    char name[] = "/tmp/tavoline-recording-XXXXXX";
    // mkstemp fills in the X's of the array and creates the file, so the path is already taken
    // when the recording starts.
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "keep", 4), 4);
    close(fd);
    std::string error;
    EXPECT_FALSE(startrecording(name, GameOptions{}, false, error));
    EXPECT_EQ(error, std::string(name) + ": the file exists; it is not overwritten");
    // The message quotes 'keep', which shows that the refused recording left the bytes in place.
    Recording back;
    EXPECT_FALSE(loadrecording(name, back, error));
    EXPECT_EQ(error, std::string(name) +
                         ": line 1: not a tavoline recording (it starts with 'keep', not "
                         "'tavoline-replay 1')");
    std::remove(name);
    reset();
}

TEST(RecordingFile, IsCompleteAtEveryLineAndEndsWithItsReads) {
    char dir[] = "/tmp/tavoline-recording-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    // Only the directory is made beforehand, since startrecording refuses a path that exists.
    const std::string path = std::string(dir) + "/game.rec";
    headless::reset();
    // The key and the clock are set before the reads, so that the three calls below have known
    // answers and become reads 1, 2 and 3.
    headless::pushkey('x');
    headless::settimeofdaystart(77);
    std::string error;
    ASSERT_TRUE(startrecording(path.c_str(), {2, false, true}, false, error)) << error;
    EXPECT_EQ(kbhit(), 1);
    EXPECT_EQ(getch(), 'x');
    EXPECT_EQ(time(), 77);
    Recording back;
    // Killed here, the game would leave every read it made: a recording cut short after them.
    ASSERT_TRUE(loadrecording(path.c_str(), back, error)) << error;
    EXPECT_TRUE(back.cutshort) << "no end yet";
    EXPECT_EQ(back.events.count, 3u);
    finish();
    // Finishing again must add nothing: a second end line would be something after the end, and
    // the load below would fail.
    finish();
    ASSERT_TRUE(loadrecording(path.c_str(), back, error)) << error;
    EXPECT_FALSE(back.cutshort);
    // The outer parentheses keep the macro from taking the commas inside the braces as its own.
    EXPECT_EQ(back.options, (GameOptions{2, false, true}));
    EXPECT_EQ(back.events.count, 3u);
    EXPECT_EQ(back.endread, 3u);
    // The file goes first, as rmdir removes only an empty directory.
    std::remove(path.c_str());
    rmdir(dir);
    reset();
}

} // namespace
} // namespace tavoline::replay

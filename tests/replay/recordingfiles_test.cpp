// The files of recordings: what is found at the path of --record and --replay, a disk that fills
// while a game is recorded, and the replay of a file that was cut short.
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/headless/headless.h"
#include "platform/replay/recording.h"
#include "platform/replay/tap.h"

namespace tavoline::replay {
namespace {

namespace fs = std::filesystem;

const std::string GAME = "tavoline-replay 1\nplayers 1\nhit 1\nkey 2 32\nend 2\n";

std::string readfile(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A scratch directory with one thing of each kind that a path given to the program may name.
class RecordingFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        reset();
        char pattern[] = "/tmp/tavoline-recordings-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        std::ofstream(dir / "regular") << GAME;
        fs::create_directory(dir / "directory");
        ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
        std::ofstream(dir / "elsewhere") << GAME;
        fs::create_symlink(dir / "elsewhere", dir / "link");
        fs::create_symlink(dir / "nowhere", dir / "danglinglink");
    }
    void TearDown() override {
        reset();
        fs::remove_all(dir);
    }
    std::string path(const char *name) const {
        return name[0] == '/' ? std::string(name) : (dir / name).string();
    }

    fs::path dir;
};

struct PATHKIND {
    const char *name;
    const char *record; // what --record says of it, after "PATH: "
    const char *replay; // what --replay says of it, "" when it plays
};

// Nothing but a new file is recorded into and a regular file replayed (a link to one is
// followed for reading, never for writing); a FIFO or a device never holds the program.
TEST_F(RecordingFiles, TakeOnlyWhatTheyShould) {
    const PATHKIND kinds[] = {
        {"regular", "the file exists; it is not overwritten", ""},
        {"directory", "is a directory", "is a directory"},
        {"fifo", "is not a regular file", "is not a regular file"},
        {"link", "is a symbolic link; a recording is never written through one", ""},
        {"danglinglink", "is a symbolic link; a recording is never written through one",
         "does not exist"},
        {"/dev/zero", "is not a regular file", "is not a regular file"},
        {"missing/game.rec", "cannot be made: its directory does not exist", "does not exist"},
    };
    for (const PATHKIND &kind : kinds) {
        SCOPED_TRACE(kind.name);
        const std::string at = path(kind.name);
        std::string error;
        EXPECT_FALSE(startrecording(at.c_str(), GameOptions{}, false, error));
        EXPECT_EQ(error, at + ": " + kind.record);
        EXPECT_FALSE(recording());
        Recording back;
        const bool played = loadrecording(at.c_str(), back, error);
        EXPECT_EQ(played, std::string(kind.replay).empty());
        if (played) {
            EXPECT_EQ(back.endread, 2u);
        } else {
            EXPECT_EQ(error, at + ": " + kind.replay);
        }
    }
    // Nothing was written through a link, nor made where one points.
    EXPECT_EQ(readfile(dir / "elsewhere"), GAME);
    EXPECT_EQ(readfile(dir / "regular"), GAME);
    EXPECT_FALSE(fs::exists(dir / "nowhere"));
}

// The disk fills in the middle of a line: the game goes on as if nothing happened, the file is
// cut there, the fault is told once on leaving, and the replay of the file says where it was cut.
TEST_F(RecordingFiles, ADiskThatFillsStopsTheRecordingNotTheGame) {
    const std::string at = path("game.rec");
    const std::size_t head = headtext(GameOptions{}).size();
    // The head and the first time line whole; then "tim" of the second.
    failwrites(head + std::string("time 1 100\n").size() + 3, ENOSPC);
    headless::reset();
    headless::settimeofdaystart(100);
    std::string error;
    ASSERT_TRUE(startrecording(at.c_str(), GameOptions{}, false, error)) << error;
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(read(EventKind::time), 100)
            << "the game is given the machine's answers all along";
    }
    EXPECT_TRUE(recording());
    EXPECT_EQ(reads(), 10u);
    EXPECT_EQ(recordingfault(), at + ": the recording stopped at read 2: the disk is full");

    ::testing::internal::CaptureStderr();
    finish();
    finish();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "tavoline: " + at + ": the recording stopped at read 2: the disk is full\n");

    EXPECT_EQ(readfile(at), headtext(GameOptions{}) + "time 1 100\ntim");
    Recording back;
    ASSERT_TRUE(loadrecording(at.c_str(), back, error)) << error;
    EXPECT_TRUE(back.cutshort);
    EXPECT_EQ(back.endread, 1u) << "it plays up to the last whole line";
    EXPECT_EQ(back.endline, 7);
}

// Full from the start: said at once, with the reason, and no empty file left in the way of the
// next try.
TEST_F(RecordingFiles, ADiskFullFromTheStartSaysSoAndLeavesNoFile) {
    const std::string at = path("game.rec");
    failwrites(0, ENOSPC);
    std::string error;
    EXPECT_FALSE(startrecording(at.c_str(), GameOptions{}, false, error));
    EXPECT_EQ(error, at + ": cannot be written: the disk is full");
    EXPECT_FALSE(recording());
    EXPECT_FALSE(fs::exists(at));
    ASSERT_TRUE(startrecording(at.c_str(), GameOptions{}, false, error)) << error;
    finish();
    Recording back;
    EXPECT_TRUE(loadrecording(at.c_str(), back, error)) << error;
}

// A recorded game cut in the middle of a line, as a killed host leaves it ("hit 4" of "hit 45"):
// it plays up to read 44, its last whole line's.
TEST(RecordingCutShort, LoadsUpToWhereItWasCut) {
    const std::string at = std::string(TAVOLINE_REPLAY_FIXTURES) + "/cutshort.rec";
    Recording back;
    std::string error;
    ASSERT_TRUE(loadrecording(at.c_str(), back, error)) << error;
    EXPECT_TRUE(back.cutshort);
    EXPECT_EQ(back.endread, 44u);
    EXPECT_EQ(back.endline, 17);
}

} // namespace
} // namespace tavoline::replay

/*
 * Checks how the file helpers treat each kind of thing that can stand at a path: regular files,
 * directories, fifos, devices, links and nothing at all. The fixture builds a new scratch
 * directory for each test and removes it afterwards, so a file created by one test is not there
 * for the next. One table drives the two openers over the same paths, and the other tests cover
 * creation and bounded reading. Refusals are checked by their reason as well as by the failed
 * result.
 */
#include "platform/files.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace tavoline::files {
namespace {

namespace fs = std::filesystem;

// A scratch directory with one file of each kind the program may find at a path of its own.
class Files : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/tavoline-files-XXXXXX";
        // mkdtemp writes the chosen name over the X's, so pattern must be a writable array and is
        // copied to dir only afterwards.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        make("regular", "hello\n");
        fs::create_directory(dir / "directory");
        ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
        make("elsewhere", "theirs\n");
        fs::create_symlink(dir / "elsewhere", dir / "link");
        fs::create_symlink(dir / "nowhere", dir / "danglinglink");
    }
    void TearDown() override { fs::remove_all(dir); }

    // O_EXCL makes a name used twice fail instead of overwriting the first file. A failed ASSERT
    // here leaves make but not its caller.
    void make(const char *name, const std::string &text) const {
        const int fd = open((dir / name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        close(fd);
    }
    std::string path(const char *name) const {
        return name[0] == '/' ? std::string(name) : (dir / name).string();
    }

    fs::path dir;
};

// The two openers differ on links and on missing files: a link to a regular file can be read but
// not opened for creation, and a missing file the other way round.
struct Kind {
    const char *name;
    bool readable;   // openforreading takes it
    bool openable;   // openorcreate takes it
    const char *why; // what openforreading says when it refuses
};

TEST_F(Files, ReadsOnlyRegularFilesAndNeverWaitsOnOthers) {
    const Kind kinds[] = {
        {"regular", true, true, ""},
        {"directory", false, false, "is a directory"},
        {"fifo", false, false, "is not a regular file"},
        {"link", true, false, ""},
        {"/dev/zero", false, false, "is not a regular file"},
        {"missing", false, true, "does not exist"},
    };
    for (const Kind &kind : kinds) {
        SCOPED_TRACE(kind.name);
        std::string why;
        // A plain read-only open of a fifo without a writer waits for one, so an opener that did
        // this would hang the test here. This call also has to come before openorcreate, which
        // creates "missing".
        const int fd = openforreading(path(kind.name).c_str(), why);
        EXPECT_EQ(fd >= 0, kind.readable);
        if (fd >= 0) {
            // A non-blocking open avoids that wait, but the flag must not stay on the descriptor
            // the caller gets.
            EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
            close(fd);
        } else {
            EXPECT_EQ(why, kind.why);
        }
        if (std::string(kind.name) == "/dev/zero") {
            continue; // not a path of ours to create in
        }
        const int rw = openorcreate(path(kind.name).c_str(), 0600, why);
        EXPECT_EQ(rw >= 0, kind.openable);
        if (rw >= 0) {
            close(rw);
        }
    }
}

TEST_F(Files, CreatesOnlyNewFilesAndNeverThroughALink) {
    for (const char *name : {"regular", "directory", "fifo", "link", "danglinglink"}) {
        SCOPED_TRACE(name);
        std::string why;
        EXPECT_LT(createnew(path(name).c_str(), 0600, why), 0);
        EXPECT_FALSE(why.empty());
    }
    // The link's target was not created or written through it.
    EXPECT_FALSE(fs::exists(dir / "nowhere"));
    std::string text;
    std::string why;
    // Reads the target by its own name to show that the refused call on "link" neither emptied nor
    // changed it.
    ASSERT_TRUE(readwhole(path("elsewhere").c_str(), text, 100, why));
    EXPECT_EQ(text, "theirs\n");

    const int fd = createnew(path("new").c_str(), 0600, why);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_TRUE(fs::is_regular_file(dir / "new"));
}

TEST_F(Files, ReadsAWholeFileWithinItsBound) {
    std::string text;
    std::string why;
    // The bound is inclusive: the text is 6 bytes long, so 6 takes it and 5 refuses it.
    ASSERT_TRUE(readwhole(path("regular").c_str(), text, 6, why));
    EXPECT_EQ(text, "hello\n");
    EXPECT_FALSE(readwhole(path("regular").c_str(), text, 5, why));
    EXPECT_EQ(why, "is larger than 5 bytes");
    EXPECT_FALSE(readwhole(path("fifo").c_str(), text, 100, why));
    EXPECT_EQ(why, "is not a regular file");
}

} // namespace
} // namespace tavoline::files

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "best/file.h"
#include "best/leaving.h"

namespace tavoline::best {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void spill(const fs::path &path, const std::string &text) {
    std::ofstream(path, std::ios::binary) << text;
}

RESULT result(int level, std::int32_t score) {
    RESULT r;
    r.played = true;
    r.level = static_cast<std::uint8_t>(level);
    r.score[0] = score;
    r.name[0] = "Diroz";
    return r;
}

// A state directory of its own for each test, removed afterwards.
class BestFile : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "tavoline-best-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern;
        path = bestpath((root / "state").c_str(), nullptr);
    }
    void TearDown() override { fs::remove_all(root); }
    // Every file in the best score's directory, by name.
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto &entry : fs::directory_iterator(fs::path(path).parent_path())) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    fs::path root;
    std::string path;
};

TEST_F(BestFile, LivesInTheStateDirectory) {
    EXPECT_EQ(bestpath("/x/state", "/home/p"), "/x/state/tavoline/best");
    EXPECT_EQ(bestpath("/x/state/", "/home/p"), "/x/state/tavoline/best");
    EXPECT_EQ(bestpath(nullptr, "/home/p"), "/home/p/.local/state/tavoline/best");
    EXPECT_EQ(bestpath("", "/home/p"), "/home/p/.local/state/tavoline/best");
    EXPECT_EQ(bestpath("relative/state", "/home/p"), "/home/p/.local/state/tavoline/best")
        << "a relative XDG_STATE_HOME is ignored";
    EXPECT_EQ(bestpath(nullptr, nullptr), "");
    EXPECT_EQ(bestpath(nullptr, "not/absolute"), "");
}

TEST_F(BestFile, IsWrittenAndReadBack) {
    std::string error;
    ASSERT_TRUE(writebest(path, BEST{5, 4300}, error)) << error;
    EXPECT_EQ(slurp(path), "tavoline best 1\nlevel 5\nscore 4300\n");
    EXPECT_EQ(fs::status(fs::path(path).parent_path()).permissions() & fs::perms::all,
              fs::perms::owner_all)
        << "a directory of the account's own";
    std::string warning;
    EXPECT_EQ(readbest(path, warning), (BEST{5, 4300}));
    EXPECT_EQ(warning, "");

    ASSERT_TRUE(writebest(path, BEST{6, 4300}, error)) << error;
    EXPECT_EQ(readbest(path, warning), (BEST{6, 4300}));
    EXPECT_EQ(files(), std::vector<std::string>{"best"}) << "no temporary file is left";
}

TEST_F(BestFile, NoFileIsNoBestAndNoWarning) {
    std::string warning;
    EXPECT_EQ(readbest(path, warning), std::nullopt);
    EXPECT_EQ(warning, "");
}

TEST_F(BestFile, ADamagedFileIsSetAsideWithAWarning) {
    fs::create_directories(fs::path(path).parent_path());
    spill(path, "tavoline best 1\nlevel 5\nsco");
    std::string warning;
    EXPECT_EQ(readbest(path, warning), std::nullopt);
    EXPECT_NE(warning.find("damaged"), std::string::npos) << warning;
    EXPECT_NE(warning.find(path + ".damaged"), std::string::npos) << warning;
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(slurp(path + ".damaged"), "tavoline best 1\nlevel 5\nsco") << "kept as it was";
}

TEST_F(BestFile, AFailedWriteSaysWhyAndLeavesNothingBehind) {
    // The best score's directory cannot be made where a file stands.
    spill(root / "state", "a file");
    std::string error;
    EXPECT_FALSE(writebest(path, BEST{5, 4300}, error));
    EXPECT_NE(error.find("cannot"), std::string::npos) << error;
    EXPECT_EQ(slurp(root / "state"), "a file");
}

TEST_F(BestFile, EachGameCountsAndTheLineTellsTheBest) {
    std::string warnings;
    EXPECT_EQ(leaving(result(3, 2100), path, true, warnings),
              "Diroz: level 3, 2100 points. Best so far: level 3, 2100 points.");
    EXPECT_EQ(leaving(result(5, 800), path, true, warnings),
              "Diroz: level 5, 800 points. Best so far: level 5, 2100 points.");
    EXPECT_EQ(leaving(result(9, 9000), path, false, warnings),
              "Diroz: level 9, 9000 points (watched, not counted). Best so far: level 5, 2100 "
              "points.");
    EXPECT_EQ(warnings, "");
    std::string warning;
    EXPECT_EQ(readbest(path, warning), (BEST{5, 2100})) << "the watched game left it alone";
    // --computer: Diroz counts, the computer's Ruva (above every best) does not.
    RESULT computer = result(6, 900);
    computer.worms = 2;
    computer.name[1] = "Ruva";
    computer.score[1] = 5000;
    computer.counted[1] = false;
    EXPECT_EQ(leaving(computer, path, true, warnings),
              "Diroz: level 6, 900 points; Ruva: level 6, 5000 points (watched, not counted). Best "
              "so far: level 6, 2100 points.");
    EXPECT_EQ(readbest(path, warning), (BEST{6, 2100}));
}

TEST_F(BestFile, ADamagedFileNeverStopsTheLineAndANewBestBegins) {
    fs::create_directories(fs::path(path).parent_path());
    spill(path, std::string(100, '\xff'));
    std::string warnings;
    EXPECT_EQ(leaving(result(2, 700), path, true, warnings),
              "Diroz: level 2, 700 points. Best so far: level 2, 700 points.");
    EXPECT_NE(warnings.find("tavoline: the best score"), std::string::npos) << warnings;
    std::string warning;
    EXPECT_EQ(readbest(path, warning), (BEST{2, 700}));
    EXPECT_TRUE(fs::exists(path + ".damaged"));
}

TEST_F(BestFile, WithoutAPlaceForTheBestTheLineStillComes) {
    std::string warnings;
    EXPECT_EQ(leaving(result(1, 0), "", true, warnings), "Diroz: level 1, 0 points.");
    spill(root / "state", "a file");
    EXPECT_EQ(leaving(result(4, 100), path, true, warnings),
              "Diroz: level 4, 100 points. Best so far: level 4, 100 points.");
    EXPECT_NE(warnings.find("tavoline: cannot"), std::string::npos) << warnings;
}

// What may be found where the best score or its lock lives, and how the best score behaves with
// it: a file of another kind is never waited on, never written through and never moved; it is
// told once, naming it and why.
struct Planted {
    const char *kind;    // regular, directory, fifo, link (to a file elsewhere), dangling, devzero
    bool atlock;         // at PATH.lock, else at PATH
    const char *warning; // what the one warning says after the planted path; "" for none
    bool replaced;       // the best score's path now holds this game's best as a regular file
};

TEST_F(BestFile, AnythingButARegularFileIsRefusedAndLeftAsItIs) {
    const char *const REFUSED = "; it is left as it is and the best score is not kept";
    const char *const NOLOCK = "; it is left as it is and the best score is kept without it";
    const Planted table[] = {
        {"regular", false, "", false},
        {"directory", false, " is a directory", false},
        {"fifo", false, " is not a regular file", false},
        {"link", false, " was damaged; it is kept as ",
         true}, // the link is set aside, not "theirs"
        {"dangling", false, "", true},
        {"devzero", false, " is not a regular file", false},
        {"regular", true, "", true},
        {"directory", true, " is a directory", true},
        {"fifo", true, " is not a regular file", true},
        {"link", true, " is a symbolic link", true},
        {"dangling", true, " is a symbolic link", true},
        {"devzero", true, " is a symbolic link", true},
    };
    int round = 0;
    for (const Planted &row : table) {
        SCOPED_TRACE(std::string(row.kind) + (row.atlock ? " at the lock" : " at the best"));
        const fs::path state = root / ("state" + std::to_string(round++));
        const std::string best = bestpath(state.c_str(), nullptr);
        const fs::path dir = fs::path(best).parent_path();
        const fs::path planted = row.atlock ? best + ".lock" : best;
        const fs::path elsewhere = state / "elsewhere";
        fs::create_directories(dir);
        const std::string kind = row.kind;
        if (kind == "regular") {
            spill(planted, row.atlock ? "" : "tavoline best 1\nlevel 5\nscore 4300\n");
        } else if (kind == "directory") {
            fs::create_directory(planted);
        } else if (kind == "fifo") {
            ASSERT_EQ(mkfifo(planted.c_str(), 0600), 0);
        } else if (kind == "link") {
            spill(elsewhere, "theirs\n");
            fs::create_symlink(elsewhere, planted);
        } else if (kind == "dangling") {
            fs::create_symlink(elsewhere, planted);
        } else {
            fs::create_symlink("/dev/zero", planted);
        }
        const fs::file_type type = fs::symlink_status(planted).type();

        std::string warnings;
        const std::string line = leaving(result(3, 2100), best, true, warnings);

        const bool keptold = kind == "regular" && !row.atlock;
        EXPECT_EQ(line, keptold
                            ? "Diroz: level 3, 2100 points. Best so far: level 5, 4300 points."
                            : "Diroz: level 3, 2100 points. Best so far: level 3, 2100 points.");
        if (std::string(row.warning).empty()) {
            EXPECT_EQ(warnings, "");
        } else {
            const std::string lead =
                row.atlock ? "tavoline: the lock " : "tavoline: the best score ";
            EXPECT_EQ(warnings.rfind(lead + planted.string() + row.warning, 0), 0u) << warnings;
            EXPECT_EQ(std::count(warnings.begin(), warnings.end(), '\n'), 1) << "told once";
            if (kind != "link" || row.atlock) {
                EXPECT_NE(warnings.find(row.atlock ? NOLOCK : REFUSED), std::string::npos);
            }
        }
        std::string warning;
        if (row.replaced) {
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(best)));
            EXPECT_EQ(readbest(best, warning), (BEST{3, 2100}));
        } else if (keptold) {
            EXPECT_EQ(slurp(best), "tavoline best 1\nlevel 5\nscore 4300\n");
        }
        if (row.atlock || !row.replaced) {
            EXPECT_EQ(fs::symlink_status(planted).type(), type) << "left as it is";
        }
        if (kind == "link") {
            EXPECT_EQ(slurp(elsewhere), "theirs\n") << "never written through the link";
        }
        if (kind == "dangling") {
            EXPECT_FALSE(fs::exists(fs::symlink_status(elsewhere))) << "never created through it";
        }
        if (kind == "fifo" || kind == "directory" || kind == "devzero") {
            EXPECT_FALSE(fs::exists(fs::symlink_status(best + ".damaged")))
                << "someone else's file is not set aside as damaged";
        }
    }
}

TEST_F(BestFile, AFailedWriteNamesTheFileAndWhy) {
    // The directory is there but a directory stands where the new file would be renamed to.
    fs::create_directories(fs::path(path).parent_path());
    std::string error;
    fs::create_directory(path);
    fs::create_directory(fs::path(path) / "inside");
    EXPECT_FALSE(writebest(path, BEST{5, 4300}, error));
    EXPECT_EQ(error, "cannot write the best score " + path + ": is a directory");
    EXPECT_EQ(files(), std::vector<std::string>{"best"}) << "no temporary file is left";
}

// A write that stops part-way (the file-size limit of a child process, with SIGXFSZ ignored, as
// a full disk stops it) leaves the old best whole, and nothing beside it.
TEST_F(BestFile, AWriteThatStopsPartWayLeavesTheOldBestWhole) {
    std::string error;
    ASSERT_TRUE(writebest(path, BEST{5, 4300}, error)) << error;
    const std::string old = slurp(path);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit limit{16, 16}; // of the some 40 bytes the new best takes
        signal(SIGXFSZ, SIG_IGN);
        const bool written =
            setrlimit(RLIMIT_FSIZE, &limit) == 0 && writebest(path, BEST{7, 98765}, error);
        _exit(written ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the write says it failed";
    EXPECT_EQ(slurp(path), old);
    EXPECT_EQ(files(), std::vector<std::string>{"best"}) << "no temporary file is left";
}

} // namespace
} // namespace tavoline::best

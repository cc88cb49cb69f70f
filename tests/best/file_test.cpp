#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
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

} // namespace
} // namespace tavoline::best

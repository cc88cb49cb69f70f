// The regression corpus: recorded games that must play back to the summaries kept beside them,
// tick for tick. A change to the game that is meant to alter them makes them again with
// `make corpus`.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/corpus.h"
#include "support/fixture.h"

namespace tavoline {
namespace {

using testing::CORPUSGAME;

std::string readfile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class CorpusTest : public ::testing::TestWithParam<CORPUSGAME> {};

TEST_P(CorpusTest, PlaysBackToItsSummary) {
    const std::string base = std::string(TAVOLINE_CORPUS_DIR) + "/" + GetParam().name;
    const std::string recording = readfile(base + ".rec");
    const std::string expected = readfile(base + ".summary");
    ASSERT_FALSE(recording.empty()) << base << ".rec is missing";
    ASSERT_FALSE(expected.empty()) << base << ".summary is missing";
    const std::string got = testing::summarize(recording);
    EXPECT_EQ(testing::firstdifference(got, expected), "")
        << base << ".rec no longer plays as it did; if that is meant, `make corpus`";
}

// What the corpus must hold to guard anything: levels up to 3 and beyond, and deaths.
TEST_P(CorpusTest, ReachesLevelThreeWithDeaths) {
    const std::string summary = testing::summarize(
        readfile(std::string(TAVOLINE_CORPUS_DIR) + "/" + GetParam().name + ".rec"));
    EXPECT_NE(summary.find("\nlevel 3: "), std::string::npos);
    EXPECT_EQ(summary.find("fault: "), std::string::npos)
        << summary.substr(summary.rfind("\n", summary.size() - 2));
    const std::size_t level1 = summary.find("\nlevel 1: ");
    ASSERT_NE(level1, std::string::npos);
    EXPECT_NE(summary.find("4 lives", level1), std::string::npos) << "no death on level 1";
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusTest, ::testing::ValuesIn(testing::CORPUS),
                         [](const auto &row) { return std::string(row.param.name); });

} // namespace
} // namespace tavoline

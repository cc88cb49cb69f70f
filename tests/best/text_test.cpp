#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>
#include <string_view>

#include "best/text.h"

namespace tavoline::best {
namespace {

using namespace std::string_view_literals;

TEST(BestText, ReadsBack) {
    for (const BEST &best : {BEST{1, 0}, BEST{255, INT32_MAX}, BEST{0, INT32_MIN}, BEST{9, -1}}) {
        const std::optional<BEST> back = parsebest(besttext(best));
        ASSERT_TRUE(back.has_value()) << besttext(best);
        EXPECT_EQ(*back, best);
    }
    EXPECT_EQ(besttext(BEST{5, 4300}), "tavoline best 1\nlevel 5\nscore 4300\n");
}

TEST(BestText, TakesTheLineEndsOfOtherEditors) {
    const std::string_view texts[] = {
        "tavoline best 1\nlevel 5\nscore 4300\n",       // as written
        "tavoline best 1\r\nlevel 5\r\nscore 4300\r\n", // CR LF
        "tavoline best 1\nlevel 5\nscore 4300",         // no final newline
        "tavoline best 1\r\nlevel 5\r\nscore 4300",     // both
        "tavoline best 1\r\nlevel 5\nscore 4300\r\n",   // mixed
    };
    for (const std::string_view text : texts) {
        EXPECT_EQ(parsebest(text), (BEST{5, 4300})) << ::testing::PrintToString(std::string(text));
    }
}

TEST(BestText, ADamagedTextReadsAsNone) {
    const std::string_view damaged[] = {
        "",
        "tavoline best 1\nlevel 5\nsco",                 // cut short
        "tavoline best 1\nlevel 5\n",                    // cut shorter
        "tavoline best 1\nlevel 5",                      //
        "tavoline best 2\nlevel 5\nscore 4300\n",        // a form this build cannot read
        "tavoline best 1\nlevel 256\nscore 4300\n",      // no such level
        "tavoline best 1\nlevel -1\nscore 4300\n",       //
        "tavoline best 1\nlevel 5\nscore 99999999999\n", // past 32 bits
        "tavoline best 1\nlevel 5\nscore 43x0\n",        //
        "tavoline best 1\nlevel  5\nscore 4300\n",       //
        "tavoline best 1\nscore 4300\nlevel 5\n",        // out of order
        "tavoline best 1\nlevel 5\nscore 4300\nmore\n",  // something after it
        "tavoline best 1\nlevel 5\nscore 4300\n\n",      // an empty line after it
        "tavoline best 1\nlevel 5\r\r\nscore 4300\n",    // a CR of its own
        "tavoline best 1\nlevel 5\nscore 4300\r",        // a CR that ends nothing
        "tavoline best 1\rlevel 5\rscore 4300\r",        // CR alone
        "\0\0\0\0\0\0\0\0\0\0\0\n"sv,                    // a crash's zeros
    };
    for (const std::string_view text : damaged) {
        EXPECT_FALSE(parsebest(text).has_value()) << ::testing::PrintToString(std::string(text));
    }
}

} // namespace
} // namespace tavoline::best

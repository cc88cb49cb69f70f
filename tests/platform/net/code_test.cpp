// The join and watch codes: fresh, in their alphabet, read back however they are typed.
#include "platform/net/code.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "support/casename.h"

namespace tavoline::net {
namespace {

// Ten characters of 5 bits each make 2^50 codes. 200 codes form 19900 pairs, so a chance repeat
// has odds of about 1 in 50 thousand million, and a failure here points to the generator.
TEST(Code, FreshCodesAreInTheAlphabetAndDiffer) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        Code code;
        ASSERT_TRUE(makecode(code));
        for (const char c : code.chars) {
            EXPECT_TRUE(iscodechar(c)) << c;
        }
        // chars has no terminating zero, so the length has to be given.
        seen.insert(std::string(code.chars, CODE_CHARS));
    }
    EXPECT_EQ(seen.size(), 200u) << "50 bits: no two of 200 alike";
}

struct Typed {
    const char *what;
    const char *typed;
    const char *code; // nullptr: not a code
};

const Typed typed[] = {
    {"as shown", "7KQ2M-9XH4C", "7KQ2M9XH4C"},
    {"without the hyphen", "7KQ2M9XH4C", "7KQ2M9XH4C"},
    {"in lower case with a space", "7kq2m 9xh4c", "7KQ2M9XH4C"},
    {"I L and O read as digits", "IL0O0-11111", "1100011111"},
    {"one character short", "7KQ2M-9XH4", nullptr},
    {"one character too many", "7KQ2M-9XH4CC", nullptr},
    {"U is in no code", "7KQ2M-9XH4U", nullptr},
    {"punctuation", "7KQ2M.9XH4C", nullptr},
    {"empty", "", nullptr},
};

class CodeTyped : public ::testing::TestWithParam<Typed> {};

TEST_P(CodeTyped, ReadsAsTheCodeItMeans) {
    const Typed &t = GetParam();
    Code code;
    const bool ok = parsecode(t.typed, code);
    ASSERT_EQ(ok, t.code != nullptr);
    if (ok) {
        EXPECT_EQ(std::string(code.chars, CODE_CHARS), t.code);
    }
}

INSTANTIATE_TEST_SUITE_P(Code, CodeTyped, ::testing::ValuesIn(typed),
                         ::tavoline::testing::NameFromWhat{});

TEST(Code, ShownAndComparedWhole) {
    Code code;
    ASSERT_TRUE(parsecode("7KQ2M9XH4C", code));
    EXPECT_EQ(showcode(code), "7KQ2M-9XH4C");
    char same[CODE_CHARS] = {'7', 'K', 'Q', '2', 'M', '9', 'X', 'H', '4', 'C'};
    EXPECT_TRUE(samecode(code, same));
    // Changes one position at a time, so a comparison that skipped any character, the last
    // included, would fail at that index.
    for (std::size_t i = 0; i < CODE_CHARS; ++i) {
        char other[CODE_CHARS];
        std::copy(same, same + CODE_CHARS, other);
        // The replacement must differ from what it replaces, hence Y where a Z already stands.
        other[i] = other[i] == 'Z' ? 'Y' : 'Z';
        EXPECT_FALSE(samecode(code, other)) << i;
    }
}

} // namespace
} // namespace tavoline::net

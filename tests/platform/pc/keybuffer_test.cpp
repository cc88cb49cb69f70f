// The keyboard buffer's rules: what it keeps, what it drops, and how getch reads it.
#include "platform/pc/keybuffer.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "platform/pc/keys.h"

namespace tavoline::pc {
namespace {

// EXTENDED marks a key that has no character: takecode gives it back in two reads, a 0 and then
// the number in the low bits, here 72.
constexpr std::uint16_t UP = EXTENDED | 72;
constexpr std::uint16_t LEFT = EXTENDED | 75;

struct Case {
    // Also becomes the test's name, so two cases must still differ once their punctuation and
    // spaces are replaced.
    const char *name;
    std::vector<std::uint16_t> typed;
    std::vector<int> read; // the codes getch gives, in order
};

const Case cases[] = {
    {"characters in order", {'a', 'b', 'c'}, {'a', 'b', 'c'}},
    {"extended key as 0 and its scan code", {UP, 'q'}, {0, 72, 'q'}},
    {"a held key's repeats do not pile up", {UP, UP, UP, UP}, {0, 72}},
    {"different keys in quick succession all stay",
     {UP, LEFT, UP, LEFT},
     {0, 72, 0, 75, 0, 72, 0, 75}},
    {"the same key again after another stays", {'p', ' ', 'p'}, {'p', ' ', 'p'}},
    {"full at 15: the 16th is dropped",
     {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o', 'p'},
     {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o'}},
};

class KeyBufferTest : public ::testing::TestWithParam<Case> {};

TEST_P(KeyBufferTest, ReadsWhatItKept) {
    KeyBuffer buffer;
    for (const std::uint16_t key : GetParam().typed) {
        // The result is ignored because some cases type keys that are meant to be dropped; the
        // codes read back show which ones stayed.
        putkey(buffer, key);
    }
    std::vector<int> read;
    // haskey must stay true between the two halves of an extended key, or the loop would end on
    // the 0 and lose the 72.
    while (haskey(buffer)) {
        read.push_back(takecode(buffer));
    }
    EXPECT_EQ(read, GetParam().read);
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyBufferTest, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case> &param) {
                             std::string name;
                             for (const char *p = param.param.name; *p != '\0'; ++p) {
                                 const char c = *p;
                                 // GoogleTest takes only letters, digits and underscores here, so
                                 // "full at 15: the 16th" becomes "full_at_15__the_16th". The cast
                                 // keeps a negative char out of isalnum, where it would be
                                 // undefined.
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return name;
                         });

TEST(KeyBuffer, ARepeatArrivingAfterTheFirstHalfWasReadIsStillARepeat) {
    KeyBuffer buffer;
    putkey(buffer, UP);
    EXPECT_EQ(takecode(buffer), 0);
    EXPECT_FALSE(putkey(buffer, UP));
    EXPECT_EQ(takecode(buffer), 72);
    EXPECT_FALSE(haskey(buffer));
    EXPECT_TRUE(putkey(buffer, UP)) << "once read, the same key is a new press";
}

TEST(KeyBuffer, RoomAgainOnceKeysAreRead) {
    KeyBuffer buffer;
    for (int i = 0; i < KEYBUFFER_KEYS; ++i) {
        // Each key differs from the one before, so none is refused as a repeat, and 'z' below can
        // fail only for want of room.
        ASSERT_TRUE(putkey(buffer, static_cast<std::uint16_t>('a' + i)));
    }
    EXPECT_FALSE(putkey(buffer, 'z'));
    EXPECT_EQ(takecode(buffer), 'a');
    EXPECT_TRUE(putkey(buffer, 'z'));
    int last = 0;
    while (haskey(buffer)) {
        last = takecode(buffer);
    }
    EXPECT_EQ(last, 'z');
}

} // namespace
} // namespace tavoline::pc

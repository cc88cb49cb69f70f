// The one UTF-8 reader and writer: what the terminal, the window's typed text and the font's
// Unicode table all go through, broken input included.
#include "platform/pc/utf8.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace tavoline::pc {
namespace {

// The byte count is checked for broken input too, since it tells a caller where to go on reading;
// ch is compared only in the valid rows, so the 0 in the others means nothing.
struct ReadCase {
    const char *name;
    std::string bytes;
    bool valid;
    char32_t ch;       // when valid
    std::size_t taken; // bytes read
};

// Broken input takes the lead byte and the continuation bytes that follow it, but not the byte
// that breaks the sequence: e2 96 z takes 2 and leaves z, and c3 c3 a9 takes 1, so that the next
// read finds a whole U+00E9. A byte that can begin no character takes 1 whatever follows, while
// overlong forms, surrogates and values above U+10FFFF take their full 3 or 4 bytes.
const ReadCase readcases[] = {
    {"ascii", "a", true, U'a', 1},
    {"two bytes", "\xc3\xa9", true, U'\u00E9', 2},
    {"three bytes", "\xe2\x96\x88", true, U'\u2588', 3},
    {"four bytes", "\xf0\x9f\x98\x80", true, U'\U0001F600', 4},
    {"the last character", "\xf4\x8f\xbf\xbf", true, U'\U0010FFFF', 4},
    {"only the first character", "\xc3\xa9z", true, U'\u00E9', 2},
    {"stray continuation byte", "\x80x", false, 0, 1},
    {"c0 begins only overlong forms", "\xc0\x80", false, 0, 1},
    {"c1 begins only overlong forms", "\xc1\x81", false, 0, 1},
    {"f5 and up are never used", "\xf5\x80\x80\x80", false, 0, 1},
    {"ff", "\xff", false, 0, 1},
    {"cut short by the end", "\xe2\x96", false, 0, 2},
    {"cut short by a character", "\xe2\x96z", false, 0, 2},
    {"cut short by a lead byte", "\xc3\xc3\xa9", false, 0, 1},
    {"overlong slash", "\xe0\x80\xaf", false, 0, 3},
    {"overlong in four bytes", "\xf0\x80\x80\xaf", false, 0, 4},
    {"surrogate", "\xed\xa0\x80", false, 0, 3},
    {"above the last character", "\xf4\x90\x80\x80", false, 0, 4},
};

TEST(Utf8, ReadsOneCharacterAndTellsWhereItEnds) {
    for (const ReadCase &c : readcases) {
        const auto *p = reinterpret_cast<const unsigned char *>(c.bytes.data());
        const Utf8Char read = readutf8(p, p + c.bytes.size());
        EXPECT_EQ(read.valid, c.valid) << c.name;
        EXPECT_EQ(read.bytes, c.taken) << c.name;
        if (c.valid) {
            EXPECT_EQ(read.ch, c.ch) << c.name;
        }
    }
}

TEST(Utf8, WritesTheShortestForm) {
    EXPECT_EQ(utf8(U'a'), "a");
    EXPECT_EQ(utf8(U'\u00E9'), "\xc3\xa9");
    EXPECT_EQ(utf8(U'\u2588'), "\xe2\x96\x88");
    EXPECT_EQ(utf8(U'\U0001F600'), "\xf0\x9f\x98\x80");
}

// Every length's first and last character comes back as it was written, and whole.
TEST(Utf8, ReadsBackWhatItWrites) {
    // The values sit on both sides of each change of length, as U+07FF in two bytes and U+0800 in
    // three. U+D7FF and U+E000 stand either side of the surrogates, which have no valid form.
    for (const char32_t ch : {U'\0', U'\x7F', U'\x80', U'\u07FF', U'\u0800', U'\uD7FF', U'\uE000',
                              U'\uFFFF', U'\U00010000', U'\U0010FFFF'}) {
        const std::string bytes = utf8(ch);
        const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
        const Utf8Char read = readutf8(p, p + bytes.size());
        EXPECT_TRUE(read.valid) << std::hex << static_cast<std::uint32_t>(ch);
        EXPECT_EQ(read.ch, ch) << std::hex << static_cast<std::uint32_t>(ch);
        EXPECT_EQ(read.bytes, bytes.size()) << std::hex << static_cast<std::uint32_t>(ch);
        // utf8length is given the first byte alone, so that byte must already tell the whole
        // length.
        EXPECT_EQ(utf8length(p[0]), static_cast<int>(bytes.size()))
            << std::hex << static_cast<std::uint32_t>(ch);
    }
}

} // namespace
} // namespace tavoline::pc

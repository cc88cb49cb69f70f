#include "platform/pc/cp437.h"

#include <gtest/gtest.h>

#include <set>

namespace tavoline::pc {
namespace {

TEST(Cp437, TheGlyphsTheGameDrawsMost) {
    EXPECT_EQ(cp437tounicode(219), U'\u2588'); // full block
    EXPECT_EQ(cp437tounicode(220), U'\u2584'); // lower half block
    EXPECT_EQ(cp437tounicode(223), U'\u2580'); // upper half block
    EXPECT_EQ(cp437tounicode(24), U'\u2191');
    EXPECT_EQ(cp437tounicode(25), U'\u2193');
    EXPECT_EQ(cp437tounicode(26), U'\u2192');
    EXPECT_EQ(cp437tounicode(27), U'\u2190');
    EXPECT_EQ(cp437tounicode('*'), U'*');
    EXPECT_EQ(cp437tounicode(0), U' '); // the PC shows code 0 as a blank
    EXPECT_EQ(cp437tounicode(127), U'\u2302');
    EXPECT_EQ(cp437tounicode(130), U'\u00E9');
    EXPECT_EQ(cp437tounicode(255), U'\u00A0');
}

// Every code has a glyph of its own, and each glyph reads back as its code: a slip in the table
// (a duplicate, a shifted row) breaks one of the two.
TEST(Cp437, AllCodesAreDistinctAndReadBack) {
    std::set<char32_t> glyphs;
    for (int code = 1; code < 256; ++code) {
        const char32_t glyph = cp437tounicode(static_cast<unsigned char>(code));
        EXPECT_TRUE(glyphs.insert(glyph).second) << "code " << code;
        EXPECT_EQ(unicodetocp437(glyph), code) << "code " << code;
        EXPECT_TRUE(glyph >= 0x20 && (glyph < 0x7F || glyph >= 0xA0)) << "code " << code;
    }
}

TEST(Cp437, CharactersOutsideTheCodePage) {
    EXPECT_EQ(unicodetocp437(U'\u20AC'), -1); // euro sign
    EXPECT_EQ(unicodetocp437(U'\x07'), -1);   // a control character has no glyph
    EXPECT_EQ(unicodetocp437(U'\x1F600'), -1);
}

} // namespace
} // namespace tavoline::pc

#include "platform/pc/font.h"
#include "platform/pc/fontfile.h"

#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>
#include <zlib.h>

namespace tavoline::pc {
namespace {

using Bytes = std::vector<unsigned char>;

// A PSF1 font of 256 glyphs, each glyph filled with its own number on every line.
Bytes psf1(bool withtable) {
    Bytes b = {0x36, 0x04, static_cast<unsigned char>(withtable ? 0x02 : 0x00), 16};
    for (int g = 0; g < 256; ++g) {
        b.insert(b.end(), 16, static_cast<unsigned char>(g));
    }
    return b;
}

void add16(Bytes &b, unsigned v) {
    b.push_back(static_cast<unsigned char>(v & 0xFF));
    b.push_back(static_cast<unsigned char>(v >> 8));
}

void add32(Bytes &b, unsigned v) {
    for (int i = 0; i < 4; ++i) {
        b.push_back(static_cast<unsigned char>(v >> (8 * i)));
    }
}

// A PSF2 font of 256 glyphs like psf1's, with a UTF-8 table.
Bytes psf2(unsigned width, unsigned height) {
    Bytes b = {0x72, 0xB5, 0x4A, 0x86};
    add32(b, 0);      // version
    add32(b, 32);     // header size
    add32(b, 1);      // flags: a Unicode table
    add32(b, 256);    // glyphs
    add32(b, height); // bytes per glyph (8 dots wide: one a line)
    add32(b, height);
    add32(b, width);
    for (int g = 0; g < 256; ++g) {
        b.insert(b.end(), height, static_cast<unsigned char>(g));
    }
    return b;
}

Font parsed(const Bytes &b) {
    Font font;
    std::string why;
    EXPECT_TRUE(parsefont(b.data(), b.size(), font, why)) << why;
    return font;
}

TEST(FontTest, WithoutATableTheGlyphsAreInCodePageOrder) {
    const Font font = parsed(psf1(false));
    EXPECT_EQ(font.glyphs[65][3], 65);
    EXPECT_EQ(font.glyphs[219][15], 219);
}

TEST(FontTest, CodeZeroIsBlankAsOnThePc) {
    EXPECT_EQ(parsed(psf1(false)).glyphs[0], (std::array<std::uint8_t, 16>{}));
}

TEST(FontTest, APsf1TableChoosesTheGlyphOfEachCharacter) {
    Bytes b = psf1(true);
    for (int g = 0; g < 256; ++g) {
        if (g == 5) {
            add16(b, 0x2588); // the full block, which code page 437 has at 219
        } else if (g == 6) {
            add16(b, 0xFFFE); // a sequence of its own only: never taken for a character
            add16(b, 0x2580);
            add16(b, 0x0301);
        }
        add16(b, 0xFFFF);
    }
    const Font font = parsed(b);
    EXPECT_EQ(font.glyphs[219][0], 5);
    EXPECT_EQ(font.glyphs[223][0], 223) << "a character only in a sequence keeps its own glyph";
    EXPECT_EQ(font.glyphs[65][0], 65) << "a character the table lacks keeps its own glyph";
}

TEST(FontTest, APsf2TableInUtf8ChoosesTheGlyph) {
    Bytes b = psf2(8, 16);
    for (int g = 0; g < 256; ++g) {
        if (g == 7) {
            b.insert(b.end(), {0xE2, 0x96, 0x84}); // U+2584, the lower half block: code 220
        }
        b.push_back(0xFF);
    }
    const Font font = parsed(b);
    EXPECT_EQ(font.glyphs[220][0], 7);
    EXPECT_EQ(font.glyphs[221][0], 221);
}

struct BadFont {
    const char *name;
    Bytes bytes;
};

Bytes truncated(Bytes b, std::size_t n) {
    b.resize(n);
    return b;
}

Bytes withbyte(Bytes b, std::size_t at, unsigned char value) {
    b[at] = value;
    return b;
}

class BadFontTest : public ::testing::TestWithParam<BadFont> {};

TEST_P(BadFontTest, IsRefusedWithAReason) {
    const Bytes &b = GetParam().bytes;
    Font font;
    std::string why;
    EXPECT_FALSE(parsefont(b.data(), b.size(), font, why));
    EXPECT_FALSE(why.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Damaged, BadFontTest,
    ::testing::Values(BadFont{"Empty", {}}, BadFont{"NotAFont", Bytes(4096, 'x')},
                      BadFont{"Psf1CutShort", truncated(psf1(false), 1000)},
                      BadFont{"Psf1HeaderOnly", truncated(psf1(false), 4)},
                      BadFont{"Psf1EightLines", withbyte(psf1(false), 3, 8)},
                      BadFont{"Psf2NineDotsWide", psf2(9, 16)},
                      BadFont{"Psf2CutShort", truncated(psf2(8, 16), 2000)},
                      BadFont{"Psf2HeaderPastTheEnd", withbyte(psf2(8, 16), 9, 0x7F)},
                      BadFont{"Psf2TooFewGlyphs", withbyte(psf2(8, 16), 17, 0)},
                      BadFont{"Psf2HugeGlyphCount", withbyte(psf2(8, 16), 19, 0xFF)}),
    [](const auto &p) { return std::string(p.param.name); });

TEST(FontTest, ReadsGzippedAndPlainFilesAndRefusesAMissingOne) {
    const Bytes b = psf1(false);
    const std::filesystem::path dir = std::filesystem::temp_directory_path();
    const std::string gz = (dir / "tavoline_font_test.psf.gz").string();
    const std::string plain = (dir / "tavoline_font_test.psf").string();
    gzFile out = gzopen(gz.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    gzwrite(out, b.data(), static_cast<unsigned>(b.size()));
    gzclose(out);
    std::FILE *f = std::fopen(plain.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);

    Font font;
    std::string why;
    EXPECT_TRUE(loadfont(gz.c_str(), font, why)) << why;
    EXPECT_EQ(font.glyphs[66][0], 66);
    EXPECT_TRUE(loadfont(plain.c_str(), font, why)) << why;
    EXPECT_FALSE(loadfont((dir / "tavoline_no_such_font.psf").c_str(), font, why));
    EXPECT_NE(why.find("tavoline_no_such_font"), std::string::npos);
    std::filesystem::remove(gz);
    std::filesystem::remove(plain);
}

// A scratch directory holding a good font and what else may be found at a font's path.
class FontFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/tavoline-font-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        write("good.psf", psf1(false));
        std::filesystem::create_directory(dir / "elsewhere");
        write("elsewhere/good.psf", psf1(false));
        std::filesystem::create_symlink(dir / "elsewhere/good.psf", dir / "link.psf");
        std::filesystem::create_directory(dir / "directory.psf");
        ASSERT_EQ(mkfifo((dir / "fifo.psf").c_str(), 0600), 0);
        write("short.psf", Bytes{0x36, 0x04, 0x00});
        write("text.psf", Bytes(4096, 'x'));
        write("narrow.psf", psf2(9, 16));
        // A gzipped font cut off halfway through its compressed data.
        const std::string gz = path("cut.psf.gz");
        gzFile out = gzopen(gz.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        const Bytes b = psf1(false);
        gzwrite(out, b.data(), static_cast<unsigned>(b.size()));
        gzclose(out);
        std::filesystem::resize_file(gz, std::filesystem::file_size(gz) / 2);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    void write(const char *name, const Bytes &b) const {
        std::FILE *f = std::fopen(path(name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(b.data(), 1, b.size(), f);
        std::fclose(f);
    }
    std::string path(const char *name) const {
        return name[0] == '/' ? std::string(name) : (dir / name).string();
    }

    std::filesystem::path dir;
};

TEST_F(FontFiles, TakesOnlyARegularFileAndNamesTheFileAndItsFault) {
    struct Case {
        const char *name;
        const char *fault; // what the message says after the file's name; nullptr: it loads
    };
    const Case cases[] = {
        {"good.psf", nullptr},
        {"link.psf", nullptr}, // a link to a font elsewhere, as distributions install them
        {"directory.psf", "is a directory"},
        {"fifo.psf", "is not a regular file"}, // and the open does not wait for a writer
        {"/dev/zero", "is not a regular file"},
        {"missing.psf", "does not exist"},
        {"short.psf", "is too short for a PSF font (3 bytes)"},
        {"text.psf", "is not a PSF font"},
        {"narrow.psf", "has glyphs of 9x16 dots, not 8x16"},
        {"cut.psf.gz", "has damaged gzip data (unexpected end of file)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Font font;
        std::string why;
        EXPECT_EQ(loadfont(path(c.name).c_str(), font, why), c.fault == nullptr) << why;
        if (c.fault != nullptr) {
            EXPECT_EQ(why, "the font " + path(c.name) + " " + c.fault);
        } else {
            EXPECT_EQ(font.glyphs[66][0], 66);
        }
    }
}

TEST_F(FontFiles, TheFirstFontThereThatReadsIsTakenElseTheFaultOrThePackageIsNamed) {
    const std::string missing = path("missing.psf");
    const std::string other = path("elsewhere/missing.psf");
    const std::string text = path("text.psf");
    const std::string directory = path("directory.psf");
    const std::string good = path("good.psf");
    struct Case {
        std::vector<const char *> paths;
        const char *said; // nullptr: a font is loaded
    };
    const std::string none = "no code page 437 font found (install the package console-data)";
    const std::string damaged = "the font " + text +
                                " is not a PSF font, and no other code page 437 font is there "
                                "(install the package console-data)";
    const Case cases[] = {
        {{missing.c_str(), other.c_str()}, none.c_str()},
        {{missing.c_str(), text.c_str(), good.c_str()}, nullptr},
        {{missing.c_str(), text.c_str(), directory.c_str()}, damaged.c_str()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.paths.size());
        Font font;
        std::string why;
        EXPECT_EQ(loadfirstfont(c.paths.data(), c.paths.size(), font, why), c.said == nullptr)
            << why;
        if (c.said != nullptr) {
            EXPECT_EQ(why, c.said);
        }
    }
}

// The font the game ships with: the VGA's own, with its block characters exactly half a cell.
TEST(FontTest, TheInstalledFontIsTheVgaFont) {
    if (!std::filesystem::exists(FONT_PATHS[0])) {
        GTEST_SKIP() << FONT_PATHS[0] << " is not installed (package " << FONT_PACKAGE << ")";
    }
    Font font;
    std::string why;
    ASSERT_TRUE(loadfont(FONT_PATHS[0], font, why)) << why;
    for (int line = 0; line < GLYPH_HEIGHT_LINES; ++line) {
        SCOPED_TRACE(line);
        EXPECT_EQ(font.glyphs[219][static_cast<std::size_t>(line)], 0xFF); // full block
        EXPECT_EQ(font.glyphs[223][static_cast<std::size_t>(line)],
                  line < 7 ? 0xFF : 0x00); // upper half block
        EXPECT_EQ(font.glyphs[220][static_cast<std::size_t>(line)],
                  line < 7 ? 0x00 : 0xFF); // lower half block
        EXPECT_EQ(font.glyphs[196][static_cast<std::size_t>(line)],
                  line == 7 ? 0xFF : 0x00);                               // horizontal line
        EXPECT_EQ(font.glyphs[32][static_cast<std::size_t>(line)], 0x00); // space
    }
    EXPECT_NE(font.glyphs['A'], font.glyphs['B']);
    EXPECT_TRUE(loadsystemfont(font, why)) << why;
}

} // namespace
} // namespace tavoline::pc

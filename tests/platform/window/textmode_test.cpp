#include "platform/window/textmode.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "platform/terminal/colours.h"

namespace tavoline::window {
namespace {

// A font whose every glyph is the same: the eighth dot set on each line, the others clear, so
// that the ninth column shows whether the rule copied it.
Font eighthdotfont() {
    Font font;
    for (auto &glyph : font.glyphs) {
        glyph.fill(0x01);
    }
    return font;
}

struct NinthColumn {
    int code;
    bool repeated;
};

class NinthColumnTest : public ::testing::TestWithParam<NinthColumn> {};

TEST_P(NinthColumnTest, RepeatsTheEighthOnlyForTheLineAndBlockCharacters) {
    const Font font = eighthdotfont();
    const unsigned row = glyphrow9(font, static_cast<unsigned char>(GetParam().code), 5);
    EXPECT_EQ(row & 0x002, 0x002u) << "the eighth dot";
    EXPECT_EQ((row & 0x001) != 0, GetParam().repeated) << "the ninth dot";
}

INSTANTIATE_TEST_SUITE_P(Edges, NinthColumnTest,
                         ::testing::Values(NinthColumn{191, false}, NinthColumn{192, true},
                                           NinthColumn{196, true}, NinthColumn{219, true},
                                           NinthColumn{223, true}, NinthColumn{224, false},
                                           NinthColumn{'A', false}, NinthColumn{0xB3, false}),
                         [](const auto &p) { return "Code" + std::to_string(p.param.code); });

TEST(TextModeTest, TheFirstDotIsTheGlyphsTopBit) {
    Font font;
    font.glyphs['X'][0] = 0x80;
    EXPECT_EQ(glyphrow9(font, 'X', 0), 0x100u);
}

struct Screen {
    std::vector<unsigned char> cells = std::vector<unsigned char>(2 * TEXT_COLUMNS * TEXT_ROWS);
    std::vector<std::uint32_t> pixels = std::vector<std::uint32_t>(SCREEN_PIXELS);

    void put(int column, int row, unsigned char code, unsigned char attribute) {
        cells[2 * (row * TEXT_COLUMNS + column)] = code;
        cells[2 * (row * TEXT_COLUMNS + column) + 1] = attribute;
    }
    std::uint32_t at(int column, int row, int dot, int line) const {
        return pixels[(row * CELL_HEIGHT_LINES + line) * SCREEN_WIDTH_DOTS +
                      column * CELL_WIDTH_DOTS + dot];
    }
};

std::uint32_t pc(int colour) {
    return 0xFF000000 | terminal::pcrgb(colour);
}

// A font with a full block at 219 and blanks elsewhere.
Font blockfont() {
    Font font;
    font.glyphs[219].fill(0xFF);
    return font;
}

TEST(TextModeTest, DrawsEachCellInItsColoursWithTheBlockFillingAllNineDots) {
    Screen s;
    s.put(3, 2, 219, 0x1E); // yellow on blue
    s.put(4, 2, ' ', 0x1E);
    drawtext(blockfont(), s.cells.data(), Cursor{}, BlinkPhase{}, s.pixels.data());
    for (int line = 0; line < CELL_HEIGHT_LINES; ++line) {
        for (int dot = 0; dot < CELL_WIDTH_DOTS; ++dot) {
            ASSERT_EQ(s.at(3, 2, dot, line), pc(14)) << dot << "," << line;
            ASSERT_EQ(s.at(4, 2, dot, line), pc(1)) << dot << "," << line;
        }
    }
    EXPECT_EQ(s.at(0, 0, 0, 0), pc(0)) << "attribute 0: black";
    EXPECT_EQ(s.at(79, 24, 8, 15), pc(0)) << "the last dot of the last cell";
}

TEST(TextModeTest, TheBlinkBitGivesADarkBackgroundAndHidesTheCharacterHalfTheTime) {
    Screen s;
    s.put(0, 0, 219, 0xCE); // blinking yellow on red (12 & 7 = 4)
    const Font font = blockfont();
    drawtext(font, s.cells.data(), Cursor{}, {.cursoron = true, .texton = true}, s.pixels.data());
    EXPECT_EQ(s.at(0, 0, 4, 4), pc(14));
    s.put(0, 0, ' ', 0xCE);
    drawtext(font, s.cells.data(), Cursor{}, {.cursoron = true, .texton = true}, s.pixels.data());
    EXPECT_EQ(s.at(0, 0, 4, 4), pc(4));
    s.put(0, 0, 219, 0xCE);
    drawtext(font, s.cells.data(), Cursor{}, {.cursoron = true, .texton = false}, s.pixels.data());
    EXPECT_EQ(s.at(0, 0, 4, 4), pc(4));
}

TEST(TextModeTest, TheCursorUnderlinesItsCellInTheCharactersColour) {
    Screen s;
    s.put(9, 4, 'a', 0x2F);
    const Cursor cursor{.x = 10, .y = 5, .shown = true};
    drawtext(Font{}, s.cells.data(), cursor, BlinkPhase{}, s.pixels.data());
    for (int line = 0; line < CELL_HEIGHT_LINES; ++line) {
        const bool underline = line == CURSOR_FIRST_LINE || line == CURSOR_LAST_LINE;
        EXPECT_EQ(s.at(9, 4, 0, line), underline ? pc(15) : pc(2)) << line;
        EXPECT_EQ(s.at(9, 4, 8, line), underline ? pc(15) : pc(2)) << line;
    }
}

struct HiddenCursor {
    const char *name;
    Cursor cursor;
    BlinkPhase phase;
};

class HiddenCursorTest : public ::testing::TestWithParam<HiddenCursor> {};

TEST_P(HiddenCursorTest, DrawsNothing) {
    Screen s;
    for (int i = 0; i < TEXT_COLUMNS * TEXT_ROWS; ++i) {
        s.cells[2 * i + 1] = 0x07;
    }
    drawtext(Font{}, s.cells.data(), GetParam().cursor, GetParam().phase, s.pixels.data());
    for (const std::uint32_t p : s.pixels) {
        ASSERT_EQ(p, pc(0));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HiddenCursorTest,
    ::testing::Values(HiddenCursor{"ToldHidden", {.x = 1, .y = 1, .shown = false}, {}},
                      HiddenCursor{"InItsOffHalf",
                                   {.x = 1, .y = 1, .shown = true},
                                   {.cursoron = false, .texton = true}},
                      HiddenCursor{"PastTheLastColumn", {.x = 81, .y = 1, .shown = true}, {}},
                      HiddenCursor{"BelowTheLastRow", {.x = 1, .y = 26, .shown = true}, {}},
                      HiddenCursor{"AtZero", {.x = 0, .y = 0, .shown = true}, {}}),
    [](const auto &p) { return std::string(p.param.name); });

TEST(TextModeTest, TheCursorBlinksTwiceAsFastAsTheText) {
    const auto half = CURSOR_BLINK_HALF_PERIOD;
    EXPECT_TRUE(blinkphase(half - std::chrono::nanoseconds(1)).cursoron);
    EXPECT_FALSE(blinkphase(half).cursoron);
    EXPECT_TRUE(blinkphase(half).texton);
    EXPECT_TRUE(blinkphase(2 * half).cursoron);
    EXPECT_FALSE(blinkphase(2 * half).texton);
    EXPECT_TRUE(blinkphase(4 * half).texton);
    // About 4.4 times a second for the cursor, as the adapter's 16 frames at 70 Hz make it.
    EXPECT_NEAR(std::chrono::duration<double>(2 * half).count(), 16 / 70.086, 1e-6);
}

TEST(TextModeTest, OnlyTheCursorOrTheBlinkBitMakesTheScreenBlink) {
    Screen s;
    EXPECT_FALSE(anyblinking(s.cells.data(), Cursor{}));
    EXPECT_TRUE(anyblinking(s.cells.data(), Cursor{.x = 80, .y = 25, .shown = true}));
    s.put(40, 12, 'x', 0x87);
    EXPECT_TRUE(anyblinking(s.cells.data(), Cursor{}));
}

} // namespace
} // namespace tavoline::window

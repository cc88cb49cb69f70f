#include "platform/pc/textmode.h"

#include <algorithm>
#include <bitset>
#include <gtest/gtest.h>
#include <string>
#include <tuple>
#include <vector>

#include "platform/pc/palette.h"

namespace tavoline::pc {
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
        const auto cell = static_cast<std::size_t>(2 * (row * TEXT_COLUMNS + column));
        cells[cell] = code;
        cells[cell + 1] = attribute;
    }
    std::uint32_t at(int column, int row, int dot, int line) const {
        return pixels[static_cast<std::size_t>(
            (row * CELL_HEIGHT_LINES + line) * SCREEN_WIDTH_DOTS + column * CELL_WIDTH_DOTS + dot)];
    }
};

std::uint32_t pc(int colour) {
    return 0xFF000000 | pc::pcrgb(colour);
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
        s.cells[static_cast<std::size_t>(2 * i + 1)] = 0x07;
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
    EXPECT_EQ(blinking(s.cells.data(), Cursor{}), Blinking{});
    EXPECT_EQ(blinking(s.cells.data(), Cursor{.x = 80, .y = 25, .shown = true}),
              Blinking{.cursor = true});
    EXPECT_EQ(blinking(s.cells.data(), Cursor{.x = 81, .y = 25, .shown = true}), Blinking{})
        << "a cursor off the screen shows nowhere";
    s.put(40, 12, 'x', 0x87);
    EXPECT_EQ(blinking(s.cells.data(), Cursor{}), Blinking{.text = true});
}

TEST(TextModeTest, WakesOnlyWhenWhatBlinksTurns) {
    using std::chrono::nanoseconds;
    const nanoseconds half = CURSOR_BLINK_HALF_PERIOD;
    EXPECT_EQ(nextblinkturn(half / 2, Blinking{}), nanoseconds::max()) << "a hidden cursor";
    EXPECT_EQ(nextblinkturn(half / 2, Blinking{.cursor = true}), half);
    EXPECT_EQ(nextblinkturn(half, Blinking{.cursor = true}), 2 * half) << "just turned";
    EXPECT_EQ(nextblinkturn(half / 2, Blinking{.text = true}), 2 * half);
    EXPECT_EQ(nextblinkturn(5 * half, Blinking{.text = true}), 6 * half);
    EXPECT_EQ(nextblinkturn(5 * half, Blinking{.cursor = true, .text = true}), 6 * half);
    EXPECT_EQ(nextblinkturn(half / 2, Blinking{.cursor = true, .text = true}), half);
}

// A font in which every character looks different on some line.
Font distinctfont() {
    Font font;
    for (std::size_t code = 0; code < font.glyphs.size(); ++code) {
        font.glyphs[code].fill(static_cast<unsigned char>(code));
    }
    return font;
}

// A frame on the screen: some text, a blinking character, the cursor after the text.
struct Frame {
    Screen screen;
    Cursor cursor{.x = 15, .y = 4, .shown = true};
    BlinkPhase phase;
    Frame() {
        for (int i = 0; i < 5; ++i) {
            screen.put(10 + i, 3, static_cast<unsigned char>("hello"[i]), 0x07);
        }
        screen.put(60, 20, '*', 0x8E);
    }
};

using CellsDrawn = std::vector<std::tuple<int, int, int>>; // row, first column, last column

CellsDrawn spans(const ChangedCells &changed) {
    CellsDrawn out;
    for (int row = 0; row < TEXT_ROWS; ++row) {
        const Runs runs = changedruns(changed[static_cast<std::size_t>(row)]);
        for (int i = 0; i < runs.count; ++i) {
            const ColumnSpan &span = runs.spans[static_cast<std::size_t>(i)];
            out.emplace_back(row, span.first, span.last);
        }
    }
    return out;
}

TEST(DrawChangedTest, TheFirstFrameDrawsEveryCell) {
    const Font font = distinctfont();
    Frame frame;
    DrawnText drawn;
    const CellsDrawn all = spans(drawchanged(font, frame.screen.cells.data(), frame.cursor,
                                             frame.phase, drawn, frame.screen.pixels.data()));
    ASSERT_EQ(all.size(), static_cast<std::size_t>(TEXT_ROWS));
    for (const auto &[row, first, last] : all) {
        EXPECT_EQ(first, 0) << row;
        EXPECT_EQ(last, TEXT_COLUMNS - 1) << row;
    }
    std::vector<std::uint32_t> whole(SCREEN_PIXELS);
    drawtext(font, frame.screen.cells.data(), frame.cursor, frame.phase, whole.data());
    EXPECT_EQ(frame.screen.pixels, whole);
}

struct Change {
    const char *name;
    void (*change)(Frame &);
    CellsDrawn drawn;
};

class DrawChangedTest : public ::testing::TestWithParam<Change> {};

TEST_P(DrawChangedTest, DrawsOnlyTheCellsThatLookDifferentAndTheSamePictureAsAWholeDrawing) {
    const Font font = distinctfont();
    Frame frame;
    DrawnText drawn;
    drawchanged(font, frame.screen.cells.data(), frame.cursor, frame.phase, drawn,
                frame.screen.pixels.data());
    GetParam().change(frame);
    const ChangedCells changed = drawchanged(font, frame.screen.cells.data(), frame.cursor,
                                             frame.phase, drawn, frame.screen.pixels.data());
    EXPECT_EQ(spans(changed), GetParam().drawn);
    std::vector<std::uint32_t> whole(SCREEN_PIXELS);
    drawtext(font, frame.screen.cells.data(), frame.cursor, frame.phase, whole.data());
    EXPECT_EQ(frame.screen.pixels, whole);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, DrawChangedTest,
    ::testing::Values(
        Change{"Nothing", [](Frame &) {}, {}},
        Change{
            "TheSameCharacterWrittenAgain", [](Frame &f) { f.screen.put(10, 3, 'h', 0x07); }, {}},
        Change{"OneCharacter", [](Frame &f) { f.screen.put(12, 3, 'L', 0x07); }, {{3, 12, 12}}},
        Change{"OneAttribute", [](Frame &f) { f.screen.put(0, 0, 0, 0x10); }, {{0, 0, 0}}},
        Change{"TwoCellsOfOneRow",
               [](Frame &f) {
                   f.screen.put(2, 7, 'a', 0x07);
                   f.screen.put(70, 7, 'b', 0x07);
               },
               {{7, 2, 2}, {7, 70, 70}}},
        Change{"TheFirstAndTheLastCell",
               [](Frame &f) {
                   f.screen.put(0, 0, 'a', 0x07);
                   f.screen.put(79, 24, 'b', 0x07);
               },
               {{0, 0, 0}, {24, 79, 79}}},
        Change{"TheCursorMoved",
               [](Frame &f) { f.cursor = {.x = 40, .y = 10, .shown = true}; },
               {{3, 14, 14}, {9, 39, 39}}},
        Change{"TheCursorBlinkedOff", [](Frame &f) { f.phase.cursoron = false; }, {{3, 14, 14}}},
        Change{"TheCursorHidden", [](Frame &f) { f.cursor.shown = false; }, {{3, 14, 14}}},
        Change{"TheCursorMovedWhileHidden",
               [](Frame &f) {
                   f.phase.cursoron = false;
                   f.cursor.x = 50;
               },
               {{3, 14, 14}}},
        Change{"TheTextBlinkedOff", [](Frame &f) { f.phase.texton = false; }, {{20, 60, 60}}},
        Change{"ABlinkingCharacterChangedWhileOff",
               [](Frame &f) {
                   f.phase.texton = false;
                   f.screen.put(61, 20, '+', 0x8E);
               },
               {{20, 60, 61}}}),
    [](const auto &p) { return std::string(p.param.name); });

TEST(DrawChangedTest, DrawsEverythingAgainOnceToldThePixelsAreGone) {
    const Font font = distinctfont();
    Frame frame;
    DrawnText drawn;
    drawchanged(font, frame.screen.cells.data(), frame.cursor, frame.phase, drawn,
                frame.screen.pixels.data());
    std::fill(frame.screen.pixels.begin(), frame.screen.pixels.end(), 0);
    drawn.valid = false;
    EXPECT_EQ(spans(drawchanged(font, frame.screen.cells.data(), frame.cursor, frame.phase, drawn,
                                frame.screen.pixels.data()))
                  .size(),
              static_cast<std::size_t>(TEXT_ROWS));
    std::vector<std::uint32_t> whole(SCREEN_PIXELS);
    drawtext(font, frame.screen.cells.data(), frame.cursor, frame.phase, whole.data());
    EXPECT_EQ(frame.screen.pixels, whole);
}

struct RunsCase {
    const char *name;
    std::vector<int> changed; // columns
    std::vector<ColumnSpan> runs;
};

class ChangedRunsTest : public ::testing::TestWithParam<RunsCase> {};

TEST_P(ChangedRunsTest, AreTheNeighbouringChangesOrOneSpanWhenThereAreTooMany) {
    std::bitset<TEXT_COLUMNS> row;
    for (const int column : GetParam().changed) {
        row.set(static_cast<std::size_t>(column));
    }
    const Runs runs = changedruns(row);
    EXPECT_EQ(std::vector<ColumnSpan>(runs.spans.begin(), runs.spans.begin() + runs.count),
              GetParam().runs);
}

// `count` single cells, one column apart, from column `from`.
std::vector<int> apart(int count, int from = 0) {
    std::vector<int> columns;
    for (int i = 0; i < count; ++i) {
        columns.push_back(from + 2 * i);
    }
    return columns;
}

std::vector<ColumnSpan> singles(const std::vector<int> &columns) {
    std::vector<ColumnSpan> spans;
    for (const int c : columns) {
        spans.push_back({c, c});
    }
    return spans;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ChangedRunsTest,
    ::testing::Values(RunsCase{"Nothing", {}, {}}, RunsCase{"OneCell", {5}, {{5, 5}}},
                      RunsCase{"Neighbours", {5, 6, 7}, {{5, 7}}},
                      RunsCase{"TheEnds", {0, 79}, {{0, 0}, {79, 79}}},
                      RunsCase{"TheMost", apart(MOST_RUNS), singles(apart(MOST_RUNS))},
                      RunsCase{"OneTooMany", apart(MOST_RUNS + 1, 1), {{1, 1 + 2 * MOST_RUNS}}},
                      RunsCase{"EveryOther", apart(TEXT_COLUMNS / 2), {{0, TEXT_COLUMNS - 2}}}),
    [](const auto &p) { return std::string(p.param.name); });

} // namespace
} // namespace tavoline::pc

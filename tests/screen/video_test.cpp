/*
 * Draws with the text-mode screen routines and reads the cells back from headless video memory.
 * settextcolor packs a colour pair into gcolor, and the drawing calls that follow write that
 * attribute beside each character, so the colour has to be set first. The tests count on a screen
 * that starts out as zeros: a cell still holding 0 was not written. Drawing calls count columns
 * and rows from 0, whereas gettext and puttext count from 1.
 */
#include <gtest/gtest.h>

#include <set>

#include "support/fixture.h"

namespace tavoline {
namespace {

using testing::GameTest;
using namespace headless;

class VideoTest : public GameTest {};

TEST_F(VideoTest, SetTextColorPacksBackgroundThenForeground) {
    settextcolor(6, 15);
    EXPECT_EQ(gcolor, 0x6F);
    settextcolor(0, 12);
    EXPECT_EQ(gcolor, 0x0C);
}

// Every pair comes back from the cell, and no two pairs share a cell's attribute.
TEST_F(VideoTest, EveryColourPairRoundTripsThroughACell) {
    // Background times 16 plus foreground runs from 0 to 255, so the 16 * 16 pairs must leave 256
    // distinct values here.
    std::set<int> attributes;
    for (int b = 0; b < 16; ++b) {
        for (int f = 0; f < 16; ++f) {
            settextcolor(b, f);
            dispchar(static_cast<char>(219), 7, 9);
            int bg = -1;
            int fg = -1;
            gettextcolor(7, 9, &bg, &fg);
            ASSERT_EQ(bg, b);
            ASSERT_EQ(fg, f);
            ASSERT_EQ(getscreenchar(7, 9), 219); // not a negative char
            attributes.insert(cellattr(7, 9));
        }
    }
    EXPECT_EQ(attributes.size(), 256u);
}

// The attribute bytes a colour adapter shows as these pairs.
TEST_F(VideoTest, ACellHoldsTheAdaptersAttributeByte) {
    const struct {
        int background;
        int foreground;
        int attribute;
    } cases[] = {{BLUE, YELLOW, 0x1E},   {BLACK, WHITE, 0x0F}, {LIGHTGRAY, BLACK, 0x70},
                 {RED, LIGHTCYAN, 0x4B}, {WHITE, BLUE, 0xF1},  {BLACK, BLACK, 0x00}};
    for (const auto &c : cases) {
        settextcolor(c.background, c.foreground);
        dispchar('x', 3, 4);
        EXPECT_EQ(cellattr(3, 4), c.attribute) << c.background << " " << c.foreground;
    }
}

TEST_F(VideoTest, CellAddressIsRowTimes160PlusColumnTimes2) {
    settextcolor(1, 14);
    // The last cell of the page: byte 24 * 160 + 79 * 2 = 3998 holds the character and 3999, the
    // final one of 4000, the attribute.
    dispchar('x', 79, 24);
    EXPECT_EQ(pvidseg[24 * 160 + 79 * 2], 'x');
    EXPECT_EQ(pvidseg[24 * 160 + 79 * 2 + 1], 0x1E);
}

TEST_F(VideoTest, DispStrWritesNothingForNullOrEmpty) {
    dispstr(nullptr, 0, 0);
    dispstr("", 0, 0);
    for (int c = 0; c < SCREEN_COLS; ++c) {
        EXPECT_EQ(cellchar(c, 0), 0);
        EXPECT_EQ(cellattr(c, 0), 0);
    }
}

TEST_F(VideoTest, EightyCharactersFillOneRowExactly) {
    settextcolor(1, 15);
    const std::string line(80, '#');
    dispstr(line.c_str(), 0, 5);
    EXPECT_EQ(rowtext(5), line);
    EXPECT_EQ(rowtext(4), std::string(80, '\0'));
    EXPECT_EQ(rowtext(6), std::string(80, '\0'));
}

TEST_F(VideoTest, DispBoxDrawsHalfBlockEdgesAndLeavesTheInside) {
    settextcolor(6, 15);
    // Left, top, right, bottom, all inclusive. The sides take the corner cells too, so the
    // half-block edges run from column 26 to 53.
    dispbox({25, 11, 54, 13});
    for (int r = 11; r <= 13; ++r) {
        EXPECT_EQ(cellchar(25, r), 219);
        EXPECT_EQ(cellchar(54, r), 219);
    }
    for (int c = 26; c <= 53; ++c) {
        EXPECT_EQ(cellchar(c, 11), 223);
        EXPECT_EQ(cellchar(c, 12), 0) << "interior untouched";
        EXPECT_EQ(cellchar(c, 13), 220);
    }
    EXPECT_EQ(cellattr(25, 11), 0x6F);
}

TEST_F(VideoTest, DispBoxOfTwoColumnsOrTwoRowsDrawsOnlyCorners) {
    dispbox({10, 10, 11, 14}); // two columns: no edges
    dispbox({30, 10, 34, 11}); // two rows: no sides
    int drawn = 0;
    for (int r = 0; r < SCREEN_ROWS; ++r) {
        for (int c = 0; c < SCREEN_COLS; ++c) {
            // No colour is set in this test, so drawn cells are told by their character, not their
            // attribute. Counting over the whole screen catches stray cells.
            drawn += cellchar(c, r) != 0;
        }
    }
    // The first box: 4 corners and the sides of rows 11..13; the second: 4 corners and 3 + 3 edge
    // cells.
    EXPECT_EQ(drawn, 4 + 6 + 4 + 6);
    EXPECT_EQ(cellchar(32, 10), 223);
    EXPECT_EQ(cellchar(32, 11), 220);
}

TEST_F(VideoTest, ClearBoxOfOneCellWritesOneBlank) {
    settextcolor(2, 3);
    clearbox({40, 12, 40, 12});
    int written = 0;
    for (int r = 0; r < SCREEN_ROWS; ++r) {
        for (int c = 0; c < SCREEN_COLS; ++c) {
            written += cellattr(c, r) != 0;
        }
    }
    EXPECT_EQ(written, 1);
    EXPECT_EQ(cellchar(40, 12), ' ');
    EXPECT_EQ(cellattr(40, 12), 0x23);
}

TEST_F(VideoTest, ScreenClearFillsAllCellsAndParksTheCursor) {
    clearscreen(1, 15);
    EXPECT_EQ(gcolor, 0x1F);
    for (int r = 0; r < SCREEN_ROWS; ++r) {
        ASSERT_EQ(rowtext(r), std::string(80, ' '));
        for (int c = 0; c < SCREEN_COLS; ++c) {
            ASSERT_EQ(cellattr(c, r), 0x1F);
        }
    }
    EXPECT_EQ(cursor(), std::make_pair(80, 25));
    // Nothing past the 2000 cells: the other page stays untouched too.
    EXPECT_EQ(cellmemory(VIDSEG_MONO)[0], 0);
}

TEST_F(VideoTest, FindCardChoosesTheMonoPageOnlyForPort3B4) {
    // The third pair is a port word that matches neither constant. It names its types because
    // 0x1234 alone would deduce int, and the elements of the list must share one type.
    for (const auto &[word, segment] :
         {std::pair{CRTPORT_MONO, VIDSEG_MONO}, std::pair{CRTPORT_COLOR, VIDSEG_COLOR},
          std::pair<std::uint16_t, std::uint16_t>{0x1234, VIDSEG_COLOR}}) {
        setbiosword(word);
        findcard();
        EXPECT_EQ(pvidseg, cellmemory(segment)) << std::hex << word;
    }
}

TEST_F(VideoTest, GetTextAndPutTextRoundTripARectangle) {
    settextcolor(1, 14);
    dispstr("abc", 25, 11);
    unsigned char saved[3 * 30 * 2];
    // Columns 26 to 55 and rows 12 to 14, counted from 1, are the same rectangle as the zero-based
    // box cleared below. Each cell takes two bytes, character then attribute, hence 3 * 30 * 2 =
    // 180.
    gettext(26, 12, 55, 14, saved);
    EXPECT_EQ(saved[0], 'a');
    EXPECT_EQ(saved[1], 0x1E);
    settextcolor(6, 15);
    clearbox({25, 11, 54, 13});
    puttext(26, 12, 55, 14, saved);
    EXPECT_EQ(rowtext(11, 25, 3), "abc");
    EXPECT_EQ(cellattr(26, 11), 0x1E);
    // This corner was still unwritten when saved, so 0 shows that puttext replaced the 0x6F left
    // there by clearbox.
    EXPECT_EQ(cellattr(54, 13), 0);
}

TEST_F(VideoTest, ArrowKeyArrivesAsZeroThenScanCode) {
    pushextkey(72);
    EXPECT_TRUE(kbhit());
    EXPECT_EQ(getch(), 0);
    EXPECT_EQ(getch(), 72);
    EXPECT_FALSE(kbhit());
}

} // namespace
} // namespace tavoline

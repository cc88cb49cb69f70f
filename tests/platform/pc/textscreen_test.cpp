// The text screen the window and the page draw their frames from.
#include "platform/pc/textscreen.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <vector>

namespace tavoline::pc {
namespace {

constexpr int WIDTH = 1000; // letterboxed, blended: the scaler's harder case
constexpr int HEIGHT = 700;

// A screen of a font whose glyphs differ, its cells a pattern of characters and colours.
struct Screen {
    TextScreen screen;
    std::vector<std::uint32_t> pixels = std::vector<std::uint32_t>(WIDTH * HEIGHT, 0x12345678u);
    std::array<unsigned char, TEXT_CELL_BYTES> cells{};
    Screen() {
        for (std::size_t code = 0; code < screen.font.glyphs.size(); ++code) {
            for (std::size_t line = 0; line < screen.font.glyphs[code].size(); ++line) {
                screen.font.glyphs[code][line] = static_cast<unsigned char>(code * 7 + line * 13);
            }
        }
        screen.dots.assign(SCREEN_PIXELS, 0);
        screen.scaler = makescaler(WIDTH, HEIGHT);
        screen.blinkstart = Clock::now();
        for (std::size_t i = 0; i < cells.size(); i += 2) {
            cells[i] = static_cast<unsigned char>('A' + i % 26);
            cells[i + 1] = static_cast<unsigned char>(0x07 + i % 0x70);
        }
    }
    Frame show(int cursorx = 1, int cursory = 1, bool cursorshown = false) {
        takeshown(screen, cells.data(), cursorx, cursory, cursorshown);
        return drawframe(screen, pixels.data(), WIDTH);
    }
    // Shown at the start of the blink's cycle: two screens shown so blink alike, however far
    // apart a loaded machine runs their shows.
    Frame showatblinkstart(int cursorx, int cursory, bool cursorshown) {
        screen.blinkstart = Clock::now();
        return show(cursorx, cursory, cursorshown);
    }
};

TEST(TextScreen, AFrameDrawsTheChangedCellsAloneIntoTheWholePicture) {
    Screen byframes;
    const Frame first = byframes.show();
    EXPECT_TRUE(first.whole);
    EXPECT_FALSE(byframes.screen.redraw);
    EXPECT_EQ(byframes.pixels[0], 0xFF000000u); // the bars black
    EXPECT_EQ(byframes.show().areas.count, 0);  // nothing changed: nothing drawn
    byframes.cells[2 * (5 * TEXT_COLUMNS + 10)] = '#';
    byframes.cells[2 * (20 * TEXT_COLUMNS + 70) + 1] = 0x1E;
    const Frame next = byframes.showatblinkstart(3, 4, true);
    EXPECT_FALSE(next.whole);
    EXPECT_EQ(next.areas.count, 3); // the two cells and the cursor's
    Screen whole;
    whole.cells = byframes.cells;
    whole.showatblinkstart(3, 4, true);
    EXPECT_EQ(byframes.pixels, whole.pixels);
    byframes.screen.redraw = true; // new pixels: drawn whole again
    EXPECT_TRUE(byframes.showatblinkstart(3, 4, true).whole);
    EXPECT_EQ(byframes.pixels, whole.pixels);
}

TEST(TextScreen, WakesAndDrawsOnlyForWhatBlinks) {
    Screen s;
    s.show();
    const Clock::time_point start = s.screen.blinkstart;
    const Clock::time_point deadline = start + 10 * TEXT_BLINK_HALF_PERIOD;
    EXPECT_EQ(wakeat(s.screen, start, deadline), deadline);
    EXPECT_FALSE(blinkturned(s.screen, start + TEXT_BLINK_HALF_PERIOD));

    s.show(1, 1, true); // the cursor blinks
    EXPECT_EQ(wakeat(s.screen, start, deadline), start + CURSOR_BLINK_HALF_PERIOD);
    EXPECT_EQ(wakeat(s.screen, start + CURSOR_BLINK_HALF_PERIOD / 2, deadline),
              start + CURSOR_BLINK_HALF_PERIOD);
    blinkturned(s.screen, start); // the phase at the start, however late the show came
    EXPECT_TRUE(blinkturned(s.screen, start + CURSOR_BLINK_HALF_PERIOD));
    EXPECT_FALSE(blinkturned(s.screen, start + CURSOR_BLINK_HALF_PERIOD)); // once a turn

    s.cells[1] = 0x87; // a blinking character, the cursor hidden
    s.show();
    blinkturned(s.screen, start);
    EXPECT_EQ(wakeat(s.screen, start, deadline), start + TEXT_BLINK_HALF_PERIOD);
    EXPECT_EQ(wakeat(s.screen, start, start + CURSOR_BLINK_HALF_PERIOD),
              start + CURSOR_BLINK_HALF_PERIOD);
    EXPECT_TRUE(blinkturned(s.screen, start + TEXT_BLINK_HALF_PERIOD));
}

} // namespace
} // namespace tavoline::pc

/*
 * Checks how a PC attribute byte becomes terminal colours at each colour depth. One test covers
 * the choice of depth from the terminal's colour count and a flag; the others give attributes and
 * a depth to terminalcolours and compare foreground, background, bold, reverse or blink. The
 * 256-colour choice is also measured against a palette computed here, so that it does not rest on
 * the expected list alone. The tests share no state.
 */
#include "platform/terminal/colours.h"

#include <gtest/gtest.h>

#include "platform/pc/palette.h"

namespace tavoline::terminal {
namespace {

using pc::pcrgb;

TEST(Colours, TheLadderFollowsWhatTheTerminalHas) {
    EXPECT_EQ(colourdepth(0x1000000, true), ColourDepth::direct);
    EXPECT_EQ(colourdepth(0x1000000, false), ColourDepth::cube256);
    EXPECT_EQ(colourdepth(256, false), ColourDepth::cube256);
    EXPECT_EQ(colourdepth(88, false), ColourDepth::sixteen);
    EXPECT_EQ(colourdepth(16, false), ColourDepth::sixteen);
    EXPECT_EQ(colourdepth(8, false), ColourDepth::eight);
    EXPECT_EQ(colourdepth(0, false), ColourDepth::none);
    EXPECT_EQ(colourdepth(-1, false), ColourDepth::none);
}

// Gives the RGB value of a fixed palette entry; index must be 16 to 255, as a lower one would
// index levels with a negative number. Entry 130 is 114 past the start of the cube: 114 / 36 = 3,
// 114 / 6 % 6 = 1 and 114 % 6 = 0, which gives 175, 95, 0.
std::uint32_t xterm256(int index) {
    if (index >= 232) {
        const std::uint32_t grey = 8 + 10 * static_cast<std::uint32_t>(index - 232);
        return grey << 16 | grey << 8 | grey;
    }
    const int levels[6] = {0, 95, 135, 175, 215, 255};
    const int i = index - 16;
    return static_cast<std::uint32_t>(levels[i / 36] << 16 | levels[i / 6 % 6] << 8 |
                                      levels[i % 6]);
}

// The sum of the squared channel differences; each channel becomes an int before the subtraction,
// so that a negative difference does not wrap. From AF5F00 to brown, AA5500, it is 25 + 100 + 0 =
// 125.
int distance(std::uint32_t a, std::uint32_t b) {
    int sum = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
        sum += d * d;
    }
    return sum;
}

// The fixed part of the 256 palette (16..255) is the same everywhere; each PC colour takes its
// nearest entry there.
TEST(Colours, Cube256IsTheNearestFixedEntry) {
    const int expected[16] = {16,  19, 34, 37, 124, 127, 130, 248,
                              240, 63, 83, 87, 203, 207, 227, 231};
    for (int pc = 0; pc < 16; ++pc) {
        const int chosen = terminalcolours(static_cast<unsigned char>(pc), ColourDepth::cube256).fg;
        EXPECT_EQ(chosen, expected[pc]) << "colour " << pc;
        for (int index = 16; index < 256; ++index) {
            EXPECT_LE(distance(xterm256(chosen), pcrgb(pc)), distance(xterm256(index), pcrgb(pc)))
                << "colour " << pc << " is nearer to " << index;
        }
    }
}

TEST(Colours, SixteenAndEightSwapRedAndBlue) {
    struct Row {
        unsigned char attribute;
        ColourDepth depth;
        int fg;
        int bg;
        bool bold;
    };
    // The PC has blue in bit 0 and red in bit 2, ANSI the other way round. So 0x1C at eight
    // colours has foreground 12, which is bright red: red becomes 1 and the bright bit becomes
    // bold; its background 1 becomes 4.
    const Row rows[] = {
        {0x01, ColourDepth::sixteen, 4, 0, false},  // blue is ANSI 4
        {0x04, ColourDepth::sixteen, 1, 0, false},  // red is ANSI 1
        {0x06, ColourDepth::sixteen, 3, 0, false},  // brown is ANSI yellow
        {0x0E, ColourDepth::sixteen, 11, 0, false}, // yellow is bright ANSI yellow
        {0x19, ColourDepth::sixteen, 12, 4, false}, // light blue on blue
        {0x6F, ColourDepth::sixteen, 15, 3, false}, // the message box: white on brown
        {0x6F, ColourDepth::eight, 7, 3, true},     // bright by bold
        {0x1C, ColourDepth::eight, 1, 4, true},     {0x07, ColourDepth::eight, 7, 0, false},
    };
    for (const Row &row : rows) {
        const TermColours c = terminalcolours(row.attribute, row.depth);
        EXPECT_EQ(c.fg, row.fg) << int(row.attribute);
        EXPECT_EQ(c.bg, row.bg) << int(row.attribute);
        EXPECT_EQ(c.bold, row.bold) << int(row.attribute);
    }
}

TEST(Colours, DirectColourUsesThePcValuesAndNeverTheUsersPalette) {
    EXPECT_EQ(terminalcolours(0x6E, ColourDepth::direct).fg, 0xFFFF55);
    EXPECT_EQ(terminalcolours(0x6E, ColourDepth::direct).bg, 0xAA5500);
    // Direct-colour terminfo sends the values 0..7 as palette colours: black must not be 0.
    for (int pc = 0; pc < 16; ++pc) {
        EXPECT_GE(terminalcolours(static_cast<unsigned char>(pc), ColourDepth::direct).fg, 8);
    }
    // The bright colours have RGB values of their own here, so bold is not needed to show them.
    EXPECT_FALSE(terminalcolours(0x0F, ColourDepth::direct).bold);
}

TEST(Colours, WithoutColoursBoldAndReverseStandIn) {
    // Background 6 in 0x6F is shown by reverse and the bright foreground by bold; 0x07 has a black
    // background and stays unreversed.
    const TermColours box = terminalcolours(0x6F, ColourDepth::none);
    EXPECT_EQ(box.fg, -1);
    EXPECT_TRUE(box.bold);
    EXPECT_TRUE(box.reverse);
    EXPECT_FALSE(terminalcolours(0x07, ColourDepth::none).reverse);
    // Bit 7 of the attribute is blink, not a bright background.
    EXPECT_TRUE(terminalcolours(0x87, ColourDepth::sixteen).blink);
}

} // namespace
} // namespace tavoline::terminal

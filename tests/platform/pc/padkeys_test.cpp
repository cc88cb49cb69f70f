// A pad's presses as keys: the d-pad on each seat, A, B, Back and Start in play, at a box and
// at a Y/N question, a third pad's nothing; the stick's way past half-way only.
#include "platform/pc/padkeys.h"

#include <array>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

#include "platform/pc/keys.h"

namespace tavoline::pc {
namespace {

// A screen of blanks with `text` at row 12, column 27, as a box shows it.
std::array<unsigned char, 4000> screenwith(const std::string &text) {
    std::array<unsigned char, 4000> cells{};
    for (std::size_t i = 0; i < 2000; ++i) {
        cells[2 * i] = ' ';
        cells[2 * i + 1] = 0x07;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        cells[2 * (11 * 80 + 27 + i)] = static_cast<unsigned char>(text[i]);
    }
    return cells;
}

TEST(PadKeysTest, ButtonsAreTheKeysOfWhatTheScreenAsks) {
    const auto play = screenwith("");
    const auto box = screenwith("Game Paused...Push Space!");
    const auto quit = screenwith("      Quit (Y/N)?");
    const auto title = screenwith("Press any key to continue");
    struct Case {
        PadInput input;
        const unsigned char *cells;
        std::uint16_t key;
    };
    const Case cases[] = {
        {PadInput::a, play.data(), ' '},      {PadInput::start, play.data(), 'p'},
        {PadInput::b, play.data(), 27},       {PadInput::back, play.data(), 27},
        {PadInput::a, box.data(), ' '},       {PadInput::start, box.data(), ' '},
        {PadInput::start, title.data(), ' '}, {PadInput::b, box.data(), 27},
        {PadInput::a, quit.data(), 'y'},      {PadInput::b, quit.data(), 'n'},
        {PadInput::back, quit.data(), 'n'},   {PadInput::start, quit.data(), 'n'},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(padkey(c.input, 0, c.cells), c.key) << static_cast<int>(c.input);
        EXPECT_EQ(padkey(c.input, 1, c.cells), c.key) << static_cast<int>(c.input);
        EXPECT_EQ(padkey(c.input, 2, c.cells), 0) << "a third pad";
    }
}

TEST(PadKeysTest, TheFirstPadSteersDirozTheSecondRuva) {
    const auto play = screenwith("");
    EXPECT_EQ(padkey(PadInput::up, 0, play.data()), extended(SCAN_UP));
    EXPECT_EQ(padkey(PadInput::down, 0, play.data()), extended(SCAN_DOWN));
    EXPECT_EQ(padkey(PadInput::left, 0, play.data()), extended(SCAN_LEFT));
    EXPECT_EQ(padkey(PadInput::right, 0, play.data()), extended(SCAN_RIGHT));
    EXPECT_EQ(padkey(PadInput::up, 1, play.data()), 'w');
    EXPECT_EQ(padkey(PadInput::down, 1, play.data()), 's');
    EXPECT_EQ(padkey(PadInput::left, 1, play.data()), 'a');
    EXPECT_EQ(padkey(PadInput::right, 1, play.data()), 'd');
}

TEST(PadKeysTest, TheStickSteersPastHalfWayByItsStrongerLean) {
    PadInput way = PadInput::a;
    EXPECT_FALSE(stickway(16000, -16000, way));
    EXPECT_TRUE(stickway(20000, -10000, way));
    EXPECT_EQ(way, PadInput::right);
    EXPECT_TRUE(stickway(-32768, 0, way));
    EXPECT_EQ(way, PadInput::left);
    EXPECT_TRUE(stickway(100, 32767, way));
    EXPECT_EQ(way, PadInput::down);
    EXPECT_TRUE(stickway(-3000, -20000, way));
    EXPECT_EQ(way, PadInput::up);
}

} // namespace
} // namespace tavoline::pc

/*
 * Opens message boxes on the headless screen and checks what they draw, which keys close them and
 * whether the covered cells return. The box is gone once msgbox returns, so its looks are checked
 * from a poll hook, which runs while the box waits for a key and then supplies one. The other
 * tests queue their keys before the call. The restore tests compare snapshots of the whole screen
 * taken before and after the box.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "game/testboard.h"
#include "screen/msgbox.h"
#include "support/casename.h"
#include "support/fixture.h"
#include "worms/movement.h"

namespace tavoline {
namespace {

using testing::boardwithoutdigit;
using testing::GameTest;
using testing::putworm;
using namespace headless;

constexpr int BOX_ATTR = 0x6F; // white on brown

using Screen = std::array<std::array<int, 2>, SCREEN_CELLS>;

// Cells are stored row by row, so (27, 12) lands at index 12 * 80 + 27 = 987; expectsame turns an
// index back into column and row.
Screen snapshot() {
    Screen s{};
    for (int r = 0; r < SCREEN_ROWS; ++r) {
        for (int c = 0; c < SCREEN_COLS; ++c) {
            s[static_cast<std::size_t>(r * SCREEN_COLS + c)] = {cellchar(c, r), cellattr(c, r)};
        }
    }
    return s;
}

void expectsame(const Screen &before) {
    const Screen after = snapshot();
    for (int i = 0; i < SCREEN_CELLS; ++i) {
        ASSERT_EQ(after[static_cast<std::size_t>(i)], before[static_cast<std::size_t>(i)])
            << "column " << i % SCREEN_COLS << ", row " << i / SCREEN_COLS;
    }
}

class MsgboxTest : public GameTest {};

TEST_F(MsgboxTest, TheBoxIsFramedBrownWithItsTextAtColumn27) {
    const char *const texts[] = {" Push Space bar to start!", "      Quit (Y/N)?        ",
                                 "Game Paused...Push Space!", "Diroz dies! Push Space ->",
                                 "<- Ruva dies! Push Space "};
    for (int msgno = 0; msgno < 5; ++msgno) {
        setpollhook([&] {
            EXPECT_EQ(rowtext(12, 27, 25), texts[msgno]);
            EXPECT_EQ(rowtext(12, 25, 2), "\xDB ");
            EXPECT_EQ(rowtext(12, 52, 3), "  \xDB");
            EXPECT_EQ(rowtext(11, 25, 30), "\xDB" + std::string(28, '\xDF') + "\xDB");
            EXPECT_EQ(rowtext(13, 25, 30), "\xDB" + std::string(28, '\xDC') + "\xDB");
            for (int r = 11; r <= 13; ++r) {
                for (int c = 25; c <= 54; ++c) {
                    ASSERT_EQ(cellattr(c, r), BOX_ATTR) << c << "," << r;
                }
            }
            EXPECT_EQ(cellattr(24, 12), 0) << "nothing outside the box";
            // The hook can run more than once per box, and a surplus key would stay queued and
            // answer the next one. Quit gets N because a space does not close it.
            if (keyswaiting() == 0) {
                pushkey(msgno == MSG_QUIT ? 'N' : ' ');
            }
        });
        msgbox(msgno);
        EXPECT_EQ(gcolor, BOX_ATTR);
    }
}

struct KeyCase {
    const char *what;
    int msgno;
    // Codes in the order getch hands them out; an extended key takes two entries, 0 and then its
    // scan code.
    std::vector<int> typed;
    int result;
};

const KeyCase keycases[] = {
    {"space closes the start box", MSG_START, {' '}, ' '},
    {"Enter, Esc, digits and letters are thrown away",
     MSG_START,
     {'\r', 27, '9', 'z', 'Y', ' '},
     ' '},
    {"space does not close the quit box, y does", MSG_QUIT, {' ', 'q', 'y'}, 'Y'},
    {"n closes the quit box", MSG_QUIT, {'n'}, 'N'},
    {"an extended key with Y's code is not Y", MSG_QUIT, {0, 'Y', 'N'}, 'N'},
    {"arrows and an extended key with space's code are swallowed whole",
     MSG_PAUSE,
     {0, 72, 0, ' ', ' '},
     ' '},
    {"Ruva's box takes space", MSG_RUVADIES, {'y', ' '}, ' '},
};

class MsgboxKeyTest : public MsgboxTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(MsgboxKeyTest, OnlyItsOwnKeysCloseTheBox) {
    const KeyCase &tc = GetParam();
    for (const int code : tc.typed) {
        pushkey(code);
    }
    pushkey('x'); // typed after the answer: left for the next reader
    EXPECT_EQ(msgbox(tc.msgno), tc.result) << tc.what;
    EXPECT_EQ(keyswaiting(), 1u) << tc.what;
    EXPECT_EQ(getch(), 'x') << tc.what;
}

INSTANTIATE_TEST_SUITE_P(Keys, MsgboxKeyTest, ::testing::ValuesIn(keycases),
                         testing::NameFromWhat());

TEST_F(MsgboxTest, EveryCoveredCellComesBackWithItsAttribute) {
    for (int r = 0; r < SCREEN_ROWS; ++r) {
        for (int c = 0; c < SCREEN_COLS; ++c) {
            // Neighbouring cells differ in character and colour, so a restore shifted by one cell
            // shows up. Cell (27, 12) gets background 39 % 8 = 7 and foreground 201 % 16 = 9.
            settextcolor((c + r) % 8, (c * 7 + r) % 16);
            dispchar(static_cast<char>((c * 3 + r * 11) % 256), c, r);
        }
    }
    const Screen before = snapshot();
    pushkey(' ');
    msgbox(MSG_PAUSE);
    expectsame(before);
}

TEST_F(MsgboxTest, SharedWallAndWormCellsOfTheBoardComeBack) {
    game.maxworms = 2;
    game.currentlevel = 2; // the bar on half-row 24 runs through the box's middle row
    boardwithoutdigit();
    // Worm 0 creeps left under the bar, then turns down into row 13; worm 1 comes up under it.
    putworm(0, {{56, 25}, {57, 25}}, DIR_LEFT);
    game.worm[0].grow = 10;
    // Half-rows 2r and 2r + 1 share text row r. Four steps left take the head from (56, 25) to
    // (52, 25) in row 12, one down to (52, 26) in row 13, and three left to (49, 26), crossing
    // column 50.
    for (const std::int8_t direc :
         {DIR_LEFT, DIR_LEFT, DIR_LEFT, DIR_LEFT, DIR_DOWN, DIR_LEFT, DIR_LEFT, DIR_LEFT}) {
        game.worm[0].newdirec = direc;
        moveworm(0);
    }
    // Two steps up bring this head from half-row 29 to 27, the lower half of the cell whose upper
    // half worm 0 crossed.
    putworm(1, {{50, 29}, {50, 30}}, DIR_UP);
    moveworm(1);
    moveworm(1);
    ASSERT_EQ(cellattr(53, 12), 0x4E) << "worm 0 beside the wall, on the shade";
    ASSERT_EQ(cellattr(50, 13), 0x5E) << "worm 0 over worm 1's shade";

    const Screen before = snapshot();
    pushkey(' ');
    msgbox(MSG_DIROZDIES);
    expectsame(before);
}

} // namespace
} // namespace tavoline

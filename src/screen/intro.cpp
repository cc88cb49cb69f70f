#include "screen/intro.h"

#include <cstdint>
#include <cstring>
#include <iterator>

#include "game/computer.h"
#include "game/game.h"
#include "game/keyboard.h"
#include "screen/video.h"
#include "sound/cues.h"

namespace tavoline {

namespace {

// Line i is drawn centred on row i + 2. The controls lines carry their own blanks so that the
// arrows (code page 437: 24 up, 25 down, 26 right, 27 left) and W, A, S, D form two crosses under
// their headings.
constexpr const char *welcomescr[] = {
    "",
    "- *    T a v o l i n e    * -",
    "Written by the Tavoline developers",
    "See README.md, or: man 6 tavoline",
    "",
    "Tavoline is a game for one or two players.  Navigate your worms",
    "around the game board trying to eat up numbers while avoiding",
    "running into walls or other worms.  The more numbers you eat up,",
    "the more points you gain and the longer your worm becomes.",
    "",
    " Game Controls ",
    "",
    "  General             Player 1               Player 2    ",
    "                        (Up)                   (Up)      ",
    "P - Pause                \x18                      W       ",
    "                     (Left) \x1B   \x1A (Right)   (Left) A   D (Right)  ",
    "                         \x19                      S       ",
    "                       (Down)                 (Down)     ",
    "",
    "",
    "Press any key to continue",
};

constexpr int WELCOME_FIRSTROW = 2;

// A star and four blanks, 17 times: any 80 characters of it from index 0 to 4 are one picture of
// the ring's top or bottom row.
constexpr char horz[] = "*    *    *    *    *    *    *    *    *    *    *    *    *    *    "
                        "*    *    *    ";
static_assert(sizeof horz - 1 == 85);
constexpr int RING_PHASES = 5;
constexpr int RING_TOPROW = 0;
constexpr int RING_BOTTOMROW = 21;
constexpr int RING_LEFTCOL = 0;
constexpr int RING_RIGHTCOL = 79;

// After the tune the ring goes on until a key is pressed, one phase a picture, twelve pictures a
// second (490000 / 12 units apart): the stars travel twelve cells a second and the processor
// wakes only as often. Drawing the five phases back to back, as the tune's hook does, ends every
// call on the same picture, and a processor of today draws them so fast that the display would
// only ever show that one: the ring would stand still.
constexpr std::uint16_t RING_PAUSE_UNITS = DELAY_UNITS_PER_SECOND / 12;

// With the demo on, the computer starts to play when five seconds of the ring pass without a key.
constexpr int DEMO_WAIT_PICTURES = 5 * 12;

// Phase h (1..5) of the ring: rows 0 and 21 from the star pattern, the sides a star every fifth
// row, so that from phase to phase the stars move one cell anticlockwise.
void drawring(int h) {
    char buf[SCREEN_COLS + 1] = {};
    std::memcpy(buf, horz + h - 1, SCREEN_COLS);
    dispstr(buf, 0, RING_TOPROW);
    std::memcpy(buf, horz + RING_PHASES - h, SCREEN_COLS);
    dispstr(buf, 0, RING_BOTTOMROW);
    for (int v = 2; v <= 21; ++v) {
        const char *const cell = (h + v) % RING_PHASES == 1 ? "*" : " ";
        dispstr(cell, RING_RIGHTCOL, v - 1);
        dispstr(cell, RING_LEFTCOL, 22 - v);
    }
}

} // namespace

void onintro() {
    clearscreen(BLACK, game.fgcolor);
    for (int i = 0; i < static_cast<int>(std::size(welcomescr)); ++i) {
        const int col = (SCREEN_COLS - static_cast<int>(std::strlen(welcomescr[i]))) / 2;
        dispstr(welcomescr[i], col, i + WELCOME_FIRSTROW);
    }
    settextcolor(BLACK, game.hurdlecolor);
    playsnd(TUNE_INTRO, sparklepause);
    // The tune left phase 5 on the screen; phase 1 is the next step of the same motion.
    for (int h = 1, pictures = 0; !keyhit(); h = h % RING_PHASES + 1, ++pictures) {
        if (computer.demo && pictures == DEMO_WAIT_PICTURES) {
            startdemo();
            game.newstate = STATE_INITGAME;
            return;
        }
        drawring(h);
        delay(RING_PAUSE_UNITS);
    }
    if (keyget() == 0) {
        keyget(); // an extended key is taken whole
    }
    game.newstate = STATE_INITGAME;
}

void sparklepause() {
    for (int h = 1; h <= RING_PHASES; ++h) {
        drawring(h);
    }
}

} // namespace tavoline

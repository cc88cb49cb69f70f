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
    nullptr, // introguide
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
// The notes' rows: two below "Press any key to continue", then the blank rows inside the ring.
constexpr int NOTE_ROWS[INTRO_NOTES] = {23, 24, 20, 1};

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

// The ring steps one phase every twelfth of a second of the delay clock, from the tune's first
// note on and after the tune until a key is pressed: the stars travel twelve cells a second and,
// after the tune, the processor wakes only as often. During the tune the music player's waits are
// the only clock there is, so the hook draws the phase of the time the player says has passed.
constexpr std::uint64_t RING_STEPS_PER_SECOND = 12;

// The step of the ring at `units` of the delay clock since the tune began, and when step k begins.
std::uint64_t ringstep(std::uint64_t units) {
    return units * RING_STEPS_PER_SECOND / DELAY_UNITS_PER_SECOND;
}
std::uint64_t ringstepstart(std::uint64_t step) {
    return (step * DELAY_UNITS_PER_SECOND + RING_STEPS_PER_SECOND - 1) / RING_STEPS_PER_SECOND;
}
int ringphase(std::uint64_t step) {
    return static_cast<int>(step % RING_PHASES) + 1;
}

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

const char *intronotes[INTRO_NOTES] = {};
const char *introguide = "See README.md, or: man 6 tavoline";

void onintro() {
    clearscreen(BLACK, game.fgcolor);
    for (int i = 0; i < static_cast<int>(std::size(welcomescr)); ++i) {
        const char *line = welcomescr[i] != nullptr ? welcomescr[i] : introguide;
        if (line == nullptr || std::strlen(line) > static_cast<std::size_t>(SCREEN_COLS)) {
            continue;
        }
        const int col = (SCREEN_COLS - static_cast<int>(std::strlen(line))) / 2;
        dispstr(line, col, i + WELCOME_FIRSTROW);
    }
    for (int i = 0; i < INTRO_NOTES; ++i) {
        const char *note = intronotes[i];
        if (note != nullptr && std::strlen(note) <= static_cast<std::size_t>(SCREEN_COLS)) {
            dispstr(note, (SCREEN_COLS - static_cast<int>(std::strlen(note))) / 2, NOTE_ROWS[i]);
        }
    }
    settextcolor(BLACK, game.hurdlecolor);
    const std::uint32_t tuneunits = playsnd(TUNE_INTRO, sparklepause);
    // The ring goes on at the same pace: each picture at the start of its step, counted from the
    // tune's first note.
    std::uint64_t units = tuneunits;
    for (int pictures = 0; !keyhit(); ++pictures) {
        if (computer.demo && pictures == DEMO_WAIT_PICTURES) {
            startdemo();
            game.newstate = STATE_INITGAME;
            return;
        }
        const std::uint64_t step = ringstep(units) + 1;
        const std::uint64_t next = ringstepstart(step);
        delay(static_cast<std::uint16_t>(next - units)); // at most a twelfth of a second
        units = next;
        drawring(ringphase(step));
    }
    if (keyget() == 0) {
        keyget(); // an extended key is taken whole
    }
    game.newstate = STATE_INITGAME;
}

void sparklepause(std::uint32_t tuneunits) {
    drawring(ringphase(ringstep(tuneunits)));
}

} // namespace tavoline

// The game record and the small types every part of the game shares. All state of a run lives in
// the one global `game`; nothing is allocated while the game runs.
#pragma once

#include <cstdint>

#include "board/charmap.h"
#include "platform/platform.h"

// Ends the program through the platform's assertion. The file is named by the game's own name,
// not by the source path, as the message has always read.
#define TAV_ASSERT(expr)                                                                           \
    ((expr) ? static_cast<void>(0) : ::tavoline::assertfail(#expr, "TAVOLINE", __LINE__))

namespace tavoline {

// One body segment, in board cells.
struct SCALE {
    std::uint8_t col; // column 0..79
    std::uint8_t row; // half-row 0..49
};

// A rectangle with inclusive bounds: board cells for the border, text cells for message boxes.
struct RECT {
    std::uint8_t left;
    std::uint8_t top;
    std::uint8_t right;
    std::uint8_t bottom;
};

// The music player calls this again and again while a tune plays, with the delay units the tune
// has waited so far: the hook must not wait, and the game has no clock but its own waits.
using PFNHOOKSND = void (*)(std::uint32_t tuneunits);

inline constexpr int MAXSCALES = 320;

struct WORM {
    char name[10];          // status line label, NUL-terminated
    std::int8_t prevdirec;  // direction of the last move; the key table refuses its opposite
    std::int8_t newdirec;   // direction of the next move
    std::int16_t color;     // foreground colour; worm 0's also draws the digit
    std::int16_t lives;     // 5 at the start of a game; may go below 0
    std::int16_t grow;      // segments still to add, one per move
    std::int32_t score;     // 100 x d per digit d, -1000 per death; may go below 0
    std::int16_t len;       // segments in scale
    SCALE scale[MAXSCALES]; // scale[0] the head, scale[len - 1] the tail
};

struct GAME {
    RECT border;             // outer border in board cells; half-rows 0 and 1 are the status line
    std::int8_t bgcolor;     // board and status line background
    std::int8_t fgcolor;     // text colour
    std::int8_t hurdlecolor; // border, walls and obstacles
    std::int8_t hurdlecolorshade; // background meaning "the other half is a wall"
    std::int8_t wormcolorshade;   // background meaning "the other half is the other worm"
    std::uint8_t maxlives;        // lives at the start of a game
    std::uint8_t maxworms;        // worms in play, 1 or 2
    std::uint8_t currentlevel;    // from 1; 255 + 1 wraps to 0
    std::int16_t extcode;         // 1 for an ordinary key, 0 while an extended key is processed
    std::int16_t key;             // last key code read by the play loop; 90 ('Z') for none
    std::uint8_t state;           // state whose handler runs now
    std::uint8_t newstate;        // state the running handler asks for next
    std::int16_t eatnum;          // character of the digit on the board, '1'..'9'
    WORM worm[2];                 // worm 0 (arrows) and worm 1 (W, A, S, D)
    CHARMAP scrmap[BOARD_HALFROWS][BOARD_COLS]; // the board map, [half-row][column]
};

extern GAME game;

// State numbers.
inline constexpr std::uint8_t STATE_END = 0;
inline constexpr std::uint8_t STATE_START = 1;
inline constexpr std::uint8_t STATE_INTRO = 2;
inline constexpr std::uint8_t STATE_INITGAME = 3;
inline constexpr std::uint8_t STATE_INITLEVEL = 4;
inline constexpr std::uint8_t STATE_PLAY = 5;
inline constexpr std::uint8_t STATE_QUIT = 6;
inline constexpr std::uint8_t STATE_PAUSE = 7;
inline constexpr std::uint8_t STATE_NUMBEREAT = 8;
inline constexpr std::uint8_t STATE_WORMDIES = 9;

// Direction codes; up lowers the half-row, left lowers the column.
inline constexpr std::int8_t DIR_UP = 1;
inline constexpr std::int8_t DIR_DOWN = 2;
inline constexpr std::int8_t DIR_LEFT = 3;
inline constexpr std::int8_t DIR_RIGHT = 4;

// The keys the game reads by their codes: Esc, P (compared upper-cased), and the scan codes of
// the arrows that steer worm 0 (an extended key comes as 0 and then its scan code).
inline constexpr int KEY_ESC = 27;
inline constexpr int KEY_PAUSE = 'P';
inline constexpr int SCAN_UP = 72;
inline constexpr int SCAN_LEFT = 75;
inline constexpr int SCAN_RIGHT = 77;
inline constexpr int SCAN_DOWN = 80;

// The 16 colours of the PC text attribute.
inline constexpr int BLACK = 0;
inline constexpr int BLUE = 1;
inline constexpr int GREEN = 2;
inline constexpr int CYAN = 3;
inline constexpr int RED = 4;
inline constexpr int MAGENTA = 5;
inline constexpr int BROWN = 6;
inline constexpr int LIGHTGRAY = 7;
inline constexpr int DARKGRAY = 8;
inline constexpr int LIGHTBLUE = 9;
inline constexpr int LIGHTGREEN = 10;
inline constexpr int LIGHTCYAN = 11;
inline constexpr int LIGHTRED = 12;
inline constexpr int LIGHTMAGENTA = 13;
inline constexpr int YELLOW = 14;
inline constexpr int WHITE = 15;

// Waits are counted in delay units, DELAY_UNITS_PER_SECOND (490000) to the second (platform.h).

// Upper-cases a..z and nothing else. Keys and tune commands are compared upper-cased, and they must
// compare the same whatever locale the terminal platform has set, which the C library's toupper
// would follow.
constexpr int upcase(int code) {
    return code >= 'a' && code <= 'z' ? code - 'a' + 'A' : code;
}

// Fills the game record with its defaults; called once, right after findcard.
void initvars();

} // namespace tavoline

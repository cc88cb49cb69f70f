#include "game/play.h"

#include <cstdint>

#include "game/game.h"
#include "game/keyboard.h"
#include "game/seat.h"
#include "game/status.h"
#include "worms/movement.h"

namespace tavoline {

namespace {

// One row of the key table: a key steers its worm unless the worm's last move went the opposite
// way, so that no worm can be turned back into its own body.
struct KEYENTRY {
    int extcode;   // 1 for an ordinary key, 0 for an extended key
    int key;       // the upper-cased character, or the scan code of an extended key
    int wormnum;   // the worm it steers
    int prevdirec; // the last move that blocks it
    int newdirec;  // the direction it asks for
};

// A row for worm n's key towards `direc`: Diroz's arrows, Ruva's letters (game/seat.h).
constexpr KEYENTRY keyentry(int n, int prevdirec, int direc) {
    return n == RUVA ? KEYENTRY{1, upcase(ruvaturnkey(direc)), RUVA, prevdirec, direc}
                     : KEYENTRY{0, dirozturnscan(direc), 0, prevdirec, direc};
}

constexpr KEYENTRY keytbl[] = {
    keyentry(0, DIR_RIGHT, DIR_LEFT),    keyentry(0, DIR_LEFT, DIR_RIGHT),
    keyentry(0, DIR_DOWN, DIR_UP),       keyentry(0, DIR_UP, DIR_DOWN),
    keyentry(RUVA, DIR_RIGHT, DIR_LEFT), keyentry(RUVA, DIR_LEFT, DIR_RIGHT),
    keyentry(RUVA, DIR_DOWN, DIR_UP),    keyentry(RUVA, DIR_UP, DIR_DOWN),
};
// The table's order and keys are the game's: arrows first, then A D W S.
static_assert(keytbl[0].key == SCAN_LEFT && keytbl[4].key == 'A' && keytbl[6].key == 'W');

constexpr int KEY_NONE = 'Z'; // stands in when no key was waiting; it matches no row

// The game's pace: about ten moves a second with one worm; with two, each worm's move waits less
// so that a tick of two moves is not twice as slow.
constexpr std::uint16_t WAIT_ONEWORM_UNITS = 50000;
constexpr std::uint16_t WAIT_TWOWORMS_UNITS = 40000;

int readkey() {
    return keyhit() ? keyget() : KEY_NONE;
}

void applykey() {
    for (const KEYENTRY &row : keytbl) {
        if (row.extcode == game.extcode && row.key == upcase(game.key)) {
            WORM &w = game.worm[row.wormnum];
            if (w.prevdirec != row.prevdirec) {
                w.newdirec = static_cast<std::int8_t>(row.newdirec);
            }
            return;
        }
    }
}

} // namespace

void onplay() {
    bool specialcase = false;
    int i = 0; // the worm at which the moves of the last tick stopped
    pauseonhold(1);
    game.extcode = 1;
    game.key = static_cast<std::int16_t>(readkey());
    while (game.key != KEY_ESC && upcase(game.key) != KEY_PAUSE && !specialcase) {
        game.extcode = 1;
        if (game.key == 0) {
            // The second half of an extended key, read at the start of the tick after its 0.
            game.extcode = 0;
            game.key = static_cast<std::int16_t>(keyget());
        }
        applykey();
        const int wormcount = game.maxworms;
        for (i = 0; i < wormcount; ++i) {
            if (lookahead(i) != AHEAD_CLEAR) {
                specialcase = true;
                break;
            }
            moveworm(i);
            delay(game.maxworms == 2 ? WAIT_TWOWORMS_UNITS : WAIT_ONEWORM_UNITS);
        }
        showstatus();
        game.key = static_cast<std::int16_t>(readkey());
    }

    pauseonhold(0);
    // The key comes first: a worm that stopped in the same tick is found again once play resumes.
    if (game.key == KEY_ESC) {
        game.newstate = STATE_QUIT;
    } else if (upcase(game.key) == KEY_PAUSE) {
        game.newstate = STATE_PAUSE;
    } else {
        const int ahead = lookahead(i);
        if (ahead == AHEAD_NUMBER) {
            game.newstate = STATE_NUMBEREAT;
        } else {
            TAV_ASSERT(ahead == AHEAD_BLOCKED);
            game.newstate = STATE_WORMDIES;
        }
    }
}

} // namespace tavoline

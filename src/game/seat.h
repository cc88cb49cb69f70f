// Ruva's seat: who steers the second worm, and which keys are Ruva's. A second player at this
// keyboard (W A S D); the computer (--computer, and every worm in the demo); in a hosted game the
// guest over the network, or the computer while no guest is seated. The play loop's key table,
// the computer's keys and the network (through main, as the platform knows nothing of the game)
// all take Ruva's keys from here, and the best score asks here who steered each worm.
#pragma once

#include <cstdint>

#include "game/game.h"

namespace tavoline {

inline constexpr int RUVA = 1; // Ruva is worm 1

inline constexpr int TURNS[] = {DIR_UP, DIR_DOWN, DIR_LEFT, DIR_RIGHT};

// Ruva's key for a direction, as typed: 'w' 'a' 's' 'd'. The key table compares it upper-cased.
constexpr int ruvaturnkey(int direc) {
    return direc == DIR_UP ? 'w' : direc == DIR_DOWN ? 's' : direc == DIR_LEFT ? 'a' : 'd';
}

// Whether a character (lower case) is one of Ruva's four turns.
constexpr bool isruvaletter(char letter) {
    for (const int direc : TURNS) {
        if (letter == ruvaturnkey(direc)) {
            return true;
        }
    }
    return false;
}

// Diroz's key for a direction: the scan code of its arrow (an extended key).
constexpr int dirozturnscan(int direc) {
    return direc == DIR_UP     ? SCAN_UP
           : direc == DIR_DOWN ? SCAN_DOWN
           : direc == DIR_LEFT ? SCAN_LEFT
                               : SCAN_RIGHT;
}

// Ruva's key for a key of the guest's: the arrows and W A S D (either case) as the four turns
// above, P (either case) as 'p'; 0 for a key that is not Ruva's. `extended`: `code` is the scan
// code of an extended key.
constexpr std::uint16_t ruvakey(int code, bool extended) {
    if (extended) {
        for (const int direc : TURNS) {
            if (code == dirozturnscan(direc)) {
                return static_cast<std::uint16_t>(ruvaturnkey(direc));
            }
        }
        return 0;
    }
    const int up = upcase(code);
    for (const int direc : TURNS) {
        if (up == upcase(ruvaturnkey(direc))) {
            return static_cast<std::uint16_t>(ruvaturnkey(direc));
        }
    }
    return up == KEY_PAUSE ? 'p' : 0;
}

// Whether a key of the guest's may reach the game now: in play at once; on the way into play
// (a level's start, the tune of a digit) once play comes; elsewhere (a box, the title) never, as
// it would answer the host's boxes or start a game.
inline constexpr std::uint8_t SEAT_OPEN_NOW = 0;
inline constexpr std::uint8_t SEAT_OPEN_SOON = 1;
inline constexpr std::uint8_t SEAT_OPEN_NO = 2;
std::uint8_t seatopen();

// What the seat remembers of the game: all off at the start of a run.
struct SEAT {
    bool computerhadseat; // in a hosted game the computer has steered Ruva (no guest was seated)
};
extern SEAT seat;

// Whether the computer steers worm n now: every worm in the demo, Ruva for --computer.
bool computersteers(int n);

// In a hosted game with no guest seated, at a read in play: the key the computer presses for
// Ruva, as a player would, one at a read ('w' 'a' 's' 'd'), 0 for none. The seat remembers
// that the computer steered Ruva.
std::uint16_t computerkey();

// Whether worm n was steered by a person all through the game, so that its figures count for
// the best score: never one the computer steered, in any mode.
bool steeredbyperson(int n);

} // namespace tavoline

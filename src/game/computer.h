// The computer as a player: it steers worms towards the digit, for the demo (--demo) and as the
// opponent who steers Ruva (--computer). It only ever presses keys (game/keyboard.h), the keys a
// player would press, so that the play loop's own rules hold for it: one key read a tick, and no
// turn back into the worm's own body.
#pragma once

#include <cstdint>

namespace tavoline {

struct COMPUTER {
    bool opponent;         // it steers worm 1 in a game of two
    bool demo;             // it plays a demo game when no key comes at the title screen
    bool demorunning;      // a demo game is on: it steers every worm and answers the boxes
    bool interrupted;      // the player's key ended the demo; the title screen comes next
    std::uint8_t typed[2]; // the codes of its key, an extended key being two
    int typedcount;        // codes in typed
    int typednext;         // the next one the game reads
};

// All off at the start of a run: the classic game.
extern COMPUTER computer;

// The direction worm n should move next: along the shortest way to the digit; with no way there,
// towards the most room; boxed in, straight on. Never the opposite of its last move.
int planturn(int n);

// Forgets the ways planned: the board they were planned on is gone.
void forgetplans();

} // namespace tavoline

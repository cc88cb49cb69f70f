#include "game/keyboard.h"

#include <cstdint>

#include "game/computer.h"
#include "game/game.h"
#include "game/seat.h"

namespace tavoline {

namespace {

// In the demo a message box stays a second before the computer answers it, so that it is read.
constexpr int BOX_READ_SLICES = 10;
constexpr std::uint16_t BOX_SLICE_UNITS = DELAY_UNITS_PER_SECOND / 10;

bool typing() {
    return computer.typednext < computer.typedcount;
}

void type(int code) {
    computer.typed[0] = static_cast<std::uint8_t>(code);
    computer.typedcount = 1;
    computer.typednext = 0;
}

// An extended key: 0 and then its scan code, as the machine gives it.
void typeextended(int scancode) {
    computer.typed[0] = 0;
    computer.typed[1] = static_cast<std::uint8_t>(scancode);
    computer.typedcount = 2;
    computer.typednext = 0;
}

void typeturn(int n, int direc) {
    if (n == RUVA) {
        type(ruvaturnkey(direc));
    } else {
        typeextended(dirozturnscan(direc));
    }
}

// The player's key ends a demo. It is taken whole (an extended key is two codes) and thrown away,
// as the title screen takes the key that starts a game.
void takeplayerkey() {
    if (getch() == 0) {
        getch();
    }
    computer.interrupted = true;
}

// At a read of the play loop, the computer presses the key for the turn one of its worms should
// make next: worm 0's first, worm 1's when worm 0 goes straight on. One key at most, and only
// when the play loop reads, so it gets no more keys than a player.
void pressturn() {
    for (int n = 0; n < game.maxworms; ++n) {
        if (computersteers(n)) {
            const int direc = planturn(n);
            if (direc != game.worm[n].newdirec) {
                typeturn(n, direc);
                return;
            }
        }
    }
}

} // namespace

int keyhit() {
    if (typing()) {
        return 1;
    }
    const bool playing = game.state == STATE_PLAY;
    if (!computer.demorunning && !(computer.opponent && playing)) {
        return kbhit();
    }
    if (kbhit() != 0) {
        if (!computer.demorunning) {
            return 1; // the player's key is read before the computer presses one
        }
        takeplayerkey();
        if (playing) {
            type(KEY_ESC); // the play loop stops at once; the title screen comes next
        }
        return typing() ? 1 : 0;
    }
    if (playing && !computer.interrupted) {
        pressturn();
    }
    return typing() ? 1 : 0;
}

int keyget() {
    if (typing()) {
        return computer.typed[computer.typednext++];
    }
    if (!computer.demorunning || game.state == STATE_PLAY) {
        return getch();
    }
    // A message box of the demo: the computer reads it for a moment and answers as a player
    // would; the player's key ends the demo.
    for (int i = 0; i < BOX_READ_SLICES && !computer.interrupted; ++i) {
        if (kbhit() != 0) {
            takeplayerkey();
        } else {
            delay(BOX_SLICE_UNITS);
        }
    }
    return game.state == STATE_QUIT ? 'N' : ' ';
}

void startdemo() {
    computer.demorunning = true;
    computer.interrupted = false;
    computer.typedcount = computer.typednext = 0;
    forgetplans();
}

void leavedemo() {
    computer.demorunning = false;
    computer.interrupted = false;
    computer.typedcount = computer.typednext = 0;
    game.newstate = STATE_INTRO;
}

} // namespace tavoline

#include "support/autopilot.h"

#include "game/computer.h"
#include "game/game.h"
#include "platform/headless/headless.h"

namespace tavoline::testing {

namespace {

void pushturn(int n, int direc) {
    if (n == 0) {
        headless::pushextkey(direc == DIR_UP     ? SCAN_UP
                             : direc == DIR_DOWN ? SCAN_DOWN
                             : direc == DIR_LEFT ? SCAN_LEFT
                                                 : SCAN_RIGHT);
    } else {
        headless::pushkey(direc == DIR_UP     ? 'w'
                          : direc == DIR_DOWN ? 's'
                          : direc == DIR_LEFT ? 'a'
                                              : 'd');
    }
}

// Called at every kbhit and getch of the game: answers whoever is waiting for a key.
void poll(AUTOPILOT &pilot) {
    if (game.state == STATE_PLAY) {
        ++pilot.playreads;
    }
    if (pilot.watch) {
        pilot.watch();
    }
    if (headless::keyswaiting() != 0) {
        return; // the key already typed is read first
    }
    const bool done = pilot.levelstarts > pilot.levels;
    switch (game.state) {
    case STATE_INTRO:
    case STATE_PAUSE:
        headless::pushkey(' ');
        break;
    case STATE_INITLEVEL:
        ++pilot.levelstarts;
        headless::pushkey(' ');
        break;
    case STATE_WORMDIES:
        ++pilot.deaths;
        headless::pushkey(' ');
        break;
    case STATE_QUIT:
        headless::pushkey(done ? 'Y' : 'N');
        break;
    case STATE_PLAY:
        if (done) {
            headless::pushkey(KEY_ESC);
            break;
        }
        // A key acts at the next tick's moves, and only one key is read a tick: worm 0's turn
        // first, worm 1's when worm 0 goes straight on.
        if (!pilot.steer) {
            break;
        }
        for (int n = 0; n < game.maxworms && n < pilot.worms; ++n) {
            const int direc = planturn(n);
            if (direc != game.worm[n].newdirec) {
                pushturn(n, direc);
                ++pilot.turns;
                break;
            }
        }
        break;
    default:
        break;
    }
}

} // namespace

void engage(AUTOPILOT &pilot) {
    forgetplans();
    headless::setpollhook([&pilot] { poll(pilot); });
}

} // namespace tavoline::testing

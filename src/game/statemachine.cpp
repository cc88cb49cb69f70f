#include "game/statemachine.h"

#include "game/computer.h"
#include "game/events.h"
#include "game/game.h"
#include "game/keyboard.h"
#include "game/play.h"
#include "game/seat.h"
#include "screen/intro.h"
#include "screen/video.h"

namespace tavoline {

namespace {

struct STATEENTRY {
    int state;     // state number
    void (*pfn)(); // its handler
};

constexpr STATEENTRY statetbl[] = {
    {STATE_START, onstart},         {STATE_INTRO, onintro},         {STATE_INITGAME, oninitgame},
    {STATE_INITLEVEL, oninitlevel}, {STATE_PLAY, onplay},           {STATE_QUIT, onquit},
    {STATE_PAUSE, onpause},         {STATE_NUMBEREAT, onnumbereat}, {STATE_WORMDIES, onwormdies},
};

} // namespace

int runmain(std::uint8_t maxworms) {
    findcard();
    initvars();
    if (maxworms == 2) {
        game.maxworms = 2;
    }
    clearscreen(BLACK, game.fgcolor);
    forgetplans();
    game.newstate = STATE_START;
    game.state = game.newstate;
    while (game.state != STATE_END) {
        for (const STATEENTRY &entry : statetbl) {
            if (entry.state == game.state) {
                entry.pfn();
                break;
            }
        }
        if (computer.interrupted) {
            leavedemo();
        }
        game.state = game.newstate;
    }
    clearscreen(BLACK, game.fgcolor);
    gotoxy(1, 1);
    return 0;
}

void resetrecords() {
    game = GAME{};
    computer = COMPUTER{};
    seat = SEAT{};
    forgetplans();
    gcolor = 0;
}

void onstart() {
    textmode(2);
    setlevel(0);
    game.newstate = STATE_INTRO;
}

void oninitgame() {
    game.worm[1].lives = 5;
    game.worm[0].lives = 5;
    game.worm[1].score = 0;
    game.worm[0].score = 0;
    game.newstate = STATE_INITLEVEL;
}

void setlevel(int level) {
    if (level == 0) {
        game.currentlevel = 1;
    } else if (level == 1) {
        ++game.currentlevel; // 8 bits: 255 wraps to 0
    }
}

} // namespace tavoline

#include "game/events.h"

#include <cstdint>

#include "board/levels.h"
#include "board/scrmap.h"
#include "game/game.h"
#include "game/statemachine.h"
#include "game/status.h"
#include "screen/msgbox.h"
#include "screen/video.h"
#include "sound/cues.h"
#include "worms/movement.h"
#include "worms/placement.h"

namespace tavoline {

namespace {

constexpr int POINTS_PER_DIGIT_UNIT = 100;
constexpr int GROWTH_PER_DIGIT_UNIT = 4;
constexpr int POINTS_PER_DEATH = 1000;

} // namespace

void buildlevel() {
    buildwalls();
    setworms();
    dispworms();
    placenumtoeat(1);
    showstatus();
}

void oninitlevel() {
    buildlevel();
    msgbox(MSG_START);
    playsnd(TUNE_LEVELSTART, nullptr);
    showstatus();
    game.newstate = STATE_PLAY;
}

void onnumbereat() {
    // When both worms face the digit, worm 0 eats it.
    int n = 0;
    if (lookahead(0) != AHEAD_NUMBER) {
        const bool worm1facesdigit = game.maxworms > 1 && lookahead(1) == AHEAD_NUMBER;
        TAV_ASSERT(worm1facesdigit);
        n = 1;
    }
    WORM &eater = game.worm[n];
    moveworm(n);

    // The digit fills both halves of its text cell; the head now covers one of them.
    const int c = eater.scale[0].col;
    const int r = eater.scale[0].row;
    const int rsis = r + game.scrmap[r][c].sister;
    if (isdigitch(game.scrmap[rsis][c].ch)) {
        const int d = game.eatnum - '0';
        playsnd(TUNE_WORMHITSNUM, nullptr);
        eater.grow = static_cast<std::int16_t>(eater.grow + GROWTH_PER_DIGIT_UNIT * d);
        eater.score += POINTS_PER_DIGIT_UNIT * d;
        showstatus();
        game.scrmap[rsis][c].ch = ' ';
    }

    if (game.eatnum == '9') {
        setlevel(1);
        game.newstate = STATE_INITLEVEL;
        game.worm[0].grow = 0;
        game.worm[1].grow = 0;
    } else {
        placenumtoeat(0);
        game.newstate = STATE_PLAY;
    }
}

void onwormdies() {
    // When both worms are blocked, worm 0 alone loses a life.
    int n = 0;
    while (n < game.maxworms && lookahead(n) != AHEAD_BLOCKED) {
        ++n;
    }
    TAV_ASSERT(n < game.maxworms);
    playsnd(TUNE_WORMDIES, nullptr);
    WORM &victim = game.worm[n];
    victim.lives = static_cast<std::int16_t>(victim.lives - 1);
    victim.score -= POINTS_PER_DEATH;
    buildlevel();
    msgbox(n == 0 ? MSG_DIROZDIES : MSG_RUVADIES);
    showstatus();
    game.newstate = STATE_PLAY;
}

void onquit() {
    game.newstate = msgbox(MSG_QUIT) == 'Y' ? STATE_END : STATE_PLAY;
}

void onpause() {
    showstatus();
    msgbox(MSG_PAUSE);
    showstatus();
    game.newstate = STATE_PLAY;
}

} // namespace tavoline

#include "game/seat.h"

#include "game/computer.h"

namespace tavoline {

SEAT seat = {};

std::uint8_t seatopen() {
    if (game.maxworms != 2) {
        return SEAT_OPEN_NO;
    }
    return game.state == STATE_PLAY                                         ? SEAT_OPEN_NOW
           : game.state == STATE_INITLEVEL || game.state == STATE_NUMBEREAT ? SEAT_OPEN_SOON
                                                                            : SEAT_OPEN_NO;
}

bool computersteers(int n) {
    return n < game.maxworms && (computer.demorunning || (computer.opponent && n == RUVA));
}

std::uint16_t computerkey() {
    seat.computerhadseat = true;
    const int direc = planturn(RUVA);
    if (direc == game.worm[RUVA].newdirec) {
        return 0;
    }
    return static_cast<std::uint16_t>(ruvaturnkey(direc));
}

bool steeredbyperson(int n) {
    return !computersteers(n) && !(n == RUVA && seat.computerhadseat);
}

} // namespace tavoline

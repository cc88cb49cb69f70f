// Ruva's seat as the host's game lends it, served at the machine's waits and reads.
#include "platform/net/guestseat.h"
#include "platform/pc/backend.h"

namespace tavoline::net {

namespace {

struct Lent {
    Seat seat{};
    Clock::time_point now; // of the last wait
};

Lent lent;

} // namespace

void lendseat(const Seat &seat) {
    lent.seat = seat;
    hostruvakeys(seat.ruvakey);
}

void seatwait(Clock::time_point now) {
    lent.now = now;
    // The guest's keys wait in their own queue: on the way into play they wait for it, and out of
    // play they would answer the host's boxes, and are dropped.
    const SeatOpen open = lent.seat.open != nullptr ? lent.seat.open() : SeatOpen::no;
    guestinplay(open == SeatOpen::now, now);
    if (open == SeatOpen::no) {
        dropguestkeys();
    }
}

void seatread() {
    if (pc::keywaiting() || lent.seat.open == nullptr || lent.seat.open() != SeatOpen::now) {
        return;
    }
    std::uint16_t key = 0;
    if (guestseated()) {
        key = takeguestkey(lent.now);
    } else if (lent.seat.computerkey != nullptr) {
        key = lent.seat.computerkey();
    }
    if (key != 0) {
        pc::pushkey(key);
    }
}

} // namespace tavoline::net

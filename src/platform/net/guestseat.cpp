#include "platform/net/guestseat.h"

#include "platform/pc/keys.h"

namespace tavoline::net {

namespace {

struct GuestSeat {
    RuvaKey ruvakeyof = nullptr; // the game's seat's, handed in
    bool (*direct)() = nullptr;  // whether a direct guest is seated
    bool relayguest = false;     // a guest through a relay is seated (relayhost.h)
    // The guest's keys for Ruva, waiting for a read of the game's at which none of the host's
    // keys waits: a queue of their own, so that the host's keys never wait behind them.
    std::uint16_t guestkeys[MAX_GUEST_KEYS] = {};
    int keyhead = 0;
    int keycount = 0;
    // The guest's P: taken once, then not again until the host's Space has ended the pause and
    // play has gone on for GUEST_PAUSE_REST.
    bool guestpaused = false;  // a P of the guest's went to the game ...
    bool pauseshown = false;   // ... and play stopped for it
    Clock::time_point pauseok; // the guest's P is taken again from then
};

GuestSeat seat;

// The guest's key as Ruva's, as the game's seat has it; every other key is dropped.
std::uint16_t ruvakey(std::uint16_t key) {
    const bool extended = (key & pc::EXTENDED) != 0;
    const int code = key & ~pc::EXTENDED;
    return seat.ruvakeyof != nullptr && code <= 0xFF ? seat.ruvakeyof(code, extended) : 0;
}

} // namespace

void hostruvakeys(RuvaKey ruvakey) {
    seat.ruvakeyof = ruvakey;
}

void startguestseat(bool (*direct)()) {
    seat.direct = direct;
    seat.relayguest = false;
    seat.keycount = 0;
    seat.guestpaused = seat.pauseshown = false;
    seat.pauseok = Clock::time_point{};
}

void queueguestkey(std::uint16_t key) {
    const std::uint16_t ruva = ruvakey(key);
    const bool repeat = seat.keycount > 0 &&
                        seat.guestkeys[(seat.keyhead + seat.keycount - 1) % MAX_GUEST_KEYS] == ruva;
    // A repeat of the key still waiting is dropped, as the host's own are: a held key waits as one.
    if (ruva == 0 || repeat || seat.keycount == MAX_GUEST_KEYS) {
        return;
    }
    seat.guestkeys[(seat.keyhead + seat.keycount) % MAX_GUEST_KEYS] = ruva;
    ++seat.keycount;
}

void seatrelayguest(bool seated) {
    seat.relayguest = seated;
    seat.keycount = 0; // a guest who comes or goes finds no keys of another's waiting
}

void relayguestkey(std::uint16_t key) {
    if (seat.relayguest) {
        queueguestkey(key);
    }
}

bool guestseated() {
    return (seat.direct != nullptr && seat.direct()) || seat.relayguest;
}

std::uint16_t takeguestkey(Clock::time_point now) {
    while (seat.keycount > 0) {
        const std::uint16_t key = seat.guestkeys[seat.keyhead];
        seat.keyhead = (seat.keyhead + 1) % MAX_GUEST_KEYS;
        --seat.keycount;
        if (key != 'p') {
            return key;
        }
        if (!seat.guestpaused && now >= seat.pauseok) {
            seat.guestpaused = true;
            seat.pauseshown = false;
            return key;
        }
    }
    return 0;
}

void dropguestkeys() {
    seat.keycount = 0;
}

void guestinplay(bool inplay, Clock::time_point now) {
    if (seat.guestpaused && !inplay) {
        seat.pauseshown = true;
    } else if (seat.guestpaused && seat.pauseshown && inplay) {
        seat.guestpaused = seat.pauseshown = false;
        seat.pauseok = now + GUEST_PAUSE_REST;
    }
}

void redrawtext(std::uint8_t *cells, const std::string &before, const std::string &after) {
    const std::size_t length = before.size();
    if (length == 0 || after.size() != length) {
        return;
    }
    for (std::size_t start = 0; start + length <= PICTURE_BYTES / 2; ++start) {
        std::size_t i = 0;
        while (i < length && cells[(start + i) * 2] == static_cast<std::uint8_t>(before[i])) {
            ++i;
        }
        if (i == length) {
            for (i = 0; i < length; ++i) {
                cells[(start + i) * 2] = static_cast<std::uint8_t>(after[i]);
            }
        }
    }
}

} // namespace tavoline::net

// Ruva's seat as a host lends it, however its guest came (a direct connection, host.h; a relay,
// relayhost.h): which keys of a guest's are Ruva's, the queue they wait in, the guest's P rule.
// No sockets: a hosting page has it too.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/net/protocol.h"
#include "platform/net/transport.h"

namespace tavoline::net {

// Which of a guest's keys are Ruva's, and as which key: the game's seat says (game/seat.h, handed
// in by main); 0 for a key that is not Ruva's. Until it is handed in no key is.
using RuvaKey = std::uint16_t (*)(int code, bool extended);
void hostruvakeys(RuvaKey ruvakey);

// The guest's keys wait in a queue of their own, of a few keys, a repeat of the key still
// waiting dropped; a guest's P is taken once, then not again until the game has stopped for it,
// come back to play (the host's Space) and played on for GUEST_PAUSE_REST: a guest cannot hold
// the host's game paused.
inline constexpr int MAX_GUEST_KEYS = 4;
inline constexpr auto GUEST_PAUSE_REST = std::chrono::seconds(5);

// Whether a guest is in Ruva's seat.
bool guestseated();
// The guest's next key for Ruva, in order: the arrows and W A S D as 'w' 'a' 's' 'd', and P as
// 'p'; 0 when none is waiting. Taken at a read of the game's with Ruva's seat open and none of
// the host's own keys waiting, so that the host's keys always come first.
std::uint16_t takeguestkey(Clock::time_point now);
// The guest's waiting keys are dropped (the seat is closed: a box, the title).
void dropguestkeys();
// At each wait: whether the game is in play for Ruva's seat, for the guest's P.
void guestinplay(bool inplay, Clock::time_point now);
// A direct guest's key into the queue, as Ruva's key, if it is one.
void queueguestkey(std::uint16_t key);

// A guest through a relay (relayhost.h) takes Ruva's seat and the guest's queue as a direct one
// does: seated or not, and its keys (any key; only Ruva's are queued).
void seatrelayguest(bool seated);
void relayguestkey(std::uint16_t key);

// What the host's game lends the network: Ruva's seat. Only in play does a key reach it:
// elsewhere it would answer the host's boxes or start a game. With no guest seated, the
// computer steers.
enum class SeatOpen : std::uint8_t {
    now,  // in play: the guest's keys go to the key buffer as they come
    soon, // on the way into play (a level's start, the tune of a digit): they wait for it
    no,   // a box, the title: they are dropped
};
struct Seat {
    SeatOpen (*open)();
    // The key the computer presses for Ruva at this read ('w' 'a' 's' 'd'), 0 for none.
    std::uint16_t (*computerkey)();
    // Ruva's key for a key of the guest's, 0 for a key that is not Ruva's.
    RuvaKey ruvakey;
};

// The seat the host's game lends (main's, from game/seat.h), and its ruvakey handed on.
void lendseat(const Seat &seat);
// At each wait of the host's: whether the seat is open in play, for the guest's queue and P.
void seatwait(Clock::time_point now);
// At a read of the game's kbhit in play with none of the host's keys waiting, Ruva's key pushed:
// the guest's next, or with no guest seated the computer's. The host's own keys always come
// first, and the guest's never fill the key buffer; the switch between guest and computer always
// falls on a read.
void seatread();

// Everything of the seat's afresh, as a host starts: no keys waiting, no P taken. `direct` says
// whether a guest of the host's own connections is seated (nullptr: none can be).
void startguestseat(bool (*direct)());

// The cells where `before` shows, wherever it shows, written again with `after` (the same length):
// a line of the host's screen changed in place, its colours kept.
void redrawtext(std::uint8_t *cells, const std::string &before, const std::string &after);

} // namespace tavoline::net

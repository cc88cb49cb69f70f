// The host's limit on guessing codes: never a lockout, a slower pace. Each address (an IPv4
// address, or an IPv6 /64) may have MAX_WRONG_CODES wrong codes within WRONG_CODE_WINDOW checked
// at once; after that its hellos wait, in the order they came, and one is checked each
// GUESS_INTERVAL. All addresses together have a limit of the same kind, so that many addresses
// (rotated loopback addresses, a botnet) guess no faster. The right code always gets in, a little
// later at worst: through `ssh -W` every remote comes from one loopback address, and a stranger's
// guesses must not lock the invited guest out. A code is checked only at its turn, whatever it
// is, so that how soon an answer comes tells nothing. The same memory of each address's wrong
// codes and connections lately says which address crowds the door most, when the host must make
// room (host.h). Pure: no sockets, time handed in.
#pragma once

#include <chrono>
#include <netinet/in.h>

#include "platform/net/transport.h"

namespace tavoline::net {

inline constexpr int MAX_WRONG_CODES = 5;
inline constexpr auto WRONG_CODE_WINDOW = std::chrono::seconds(60);
inline constexpr auto GUESS_INTERVAL = std::chrono::seconds(1);
// All addresses together: 50 bits of code at four guesses a second outlast any game by far.
inline constexpr int MAX_WRONG_CODES_ALL = 20;
inline constexpr auto GUESS_INTERVAL_ALL = std::chrono::milliseconds(250);
// Addresses remembered; past that, the one that guessed least lately is forgotten (the limit over
// all addresses still holds it back). More than the wrong codes of a window at the pace of all
// addresses together (240), so that a crowd of addresses that each guessed once is remembered.
inline constexpr int MAX_GUESSERS = 256;

struct Guesser {
    in6_addr from{};
    bool used = false;
    int wrong = 0;           // wrong codes in this window
    int arrivals = 0;        // connections in this window
    Clock::time_point first; // this window began
    Clock::time_point next;  // over the limit, no code is checked before
    Clock::time_point lastuse;
};

struct Guessing {
    Guesser guessers[MAX_GUESSERS];
    Guesser all; // every address together
};

void startguessing(Guessing &guessing);
// When a code from `from` may be checked: now or earlier, or the time its turn comes.
Clock::time_point guessturn(Guessing &guessing, const in6_addr &from, Clock::time_point now);
// The time at which a code from `from` held for its turn is to be looked at again.
Clock::time_point guessnext(const Guessing &guessing, const in6_addr &from);
// A code from `from` was checked at `now`, `right` or not.
void guessed(Guessing &guessing, const in6_addr &from, bool right, Clock::time_point now);

// A connection came from `from` at `now`; one that turned out not to greet (a browser's page)
// is taken back. A right code clears the address's count of connections.
void arrived(Guessing &guessing, const in6_addr &from, Clock::time_point now);
void departed(Guessing &guessing, const in6_addr &from);
// What an address did lately (in its window): its wrong codes and its connections; none for an
// address not remembered.
struct Standing {
    int wrong = 0;
    int arrivals = 0;
};
Standing standing(const Guessing &guessing, const in6_addr &from, Clock::time_point now);

} // namespace tavoline::net

// What the machine's waits serve beside the back end: a companion (the network game) that has
// descriptors of its own to watch, sees each frame shown and each speaker event, may press a key
// at a read of the game, and is stopped on every way out. All on the game's own thread: the
// back end's wait watches the companion's descriptors with its own, so that nothing the network
// does waits for the game, and the game never waits for the network.
#pragma once

#include <cstdint>
#include <poll.h>

#include "platform/pc/backend.h"

namespace tavoline::pc {

// The descriptors of one wait beside the back end's own. The companion fills `fds` and `count`
// before the wait; the back end's wait polls them with its own input, fills in their revents, and
// returns as soon as one of them has any.
inline constexpr int MAX_WATCHED = 32;
struct Watched {
    pollfd fds[MAX_WATCHED] = {};
    int count = 0;
};

struct Companion {
    // Before each wait: its descriptors, and `due` lowered to the latest time at which it must be
    // called again even if none of them is ready.
    void (*prepare)(Watched &watched, Clock::time_point &due);
    // After each wait: takes what its descriptors have (revents filled in).
    void (*handle)(const Watched &watched, Clock::time_point now);
    // A frame was shown: the 80x25 cells and the cursor, as the back end was given them.
    void (*frame)(const unsigned char *cells, int cursorx, int cursory, bool cursorshown,
                  Clock::time_point now);
    // The speaker was turned on at hz, or off (0), at `at` of the delay clock.
    void (*sound)(Clock::time_point at, std::uint16_t hz);
    // A read of the game's kbhit, before the key buffer is looked at: the companion may push a
    // key (Ruva's, from the guest or the computer).
    void (*read)();
    // On every way out, before the back end gives the machine back.
    void (*stop)();
};

// Attaches the companion (nullptr: none, the default). Its functions may each be nullptr.
void attach(const Companion *companion);

// For the back ends' waits: the companion's descriptors of this wait (none without one).
Watched &watched();

// Whether any watched descriptor has revents: the back end's wait returns.
bool watchedready();

} // namespace tavoline::pc

namespace tavoline::pc::companion {

// The machine's side: each does nothing without a companion.
void prepare(Clock::time_point &due); // before a back end's wait
void handle();                        // after it
void frame(const unsigned char *cells, int cursorx, int cursory, bool cursorshown);
void sound(Clock::time_point at, std::uint16_t hz);
void read();
void stop();

} // namespace tavoline::pc::companion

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

// The descriptors of one wait beside the back end's own, which the companion lists before the
// back end polls (the host's: net/host.h's MAX_HOST_FDS).
inline constexpr int MAX_WATCHED = 48;
struct Watched {
    pollfd fds[MAX_WATCHED] = {};
    int count = 0;
};

struct Companion {
    // Before each wait: its descriptors, and `due` lowered to the latest time at which it must be
    // called again even if none of them is ready.
    void (*prepare)(Watched &watched, Clock::time_point &due);
    // After each poll: takes what its descriptors have (revents filled in); true when it changed
    // what the machine shows (a remote's picture), so that the wait returns for a frame.
    bool (*handle)(const Watched &watched, Clock::time_point now);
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
    // A key on its way into the key buffer (pushkey): true when the companion takes it as its
    // own (the host's key that sends the guest away), and the game never sees it.
    bool (*key)(std::uint16_t key);
};

// Attaches the companion (nullptr: none, the default). Its functions may each be nullptr.
void attach(const Companion *companion);

// The companion's descriptors of this poll (none without one).
const Watched &watched();

} // namespace tavoline::pc

// The calls of the machine; each does nothing without a companion. The back ends' waits serve it
// through the machine's one round of a wait (wait.h), which calls prepare and handle.
namespace tavoline::pc::companion {

// True while a companion is attached.
bool attached();

// Lists the companion's descriptors in watched(); the latest time to call handle again.
Clock::time_point prepare();
// After the poll: `polled` holds watched().count pollfds with their revents (the back end's
// copies), `ready` whether the poll found anything at all. True when the machine has a new
// picture to show: the wait should return.
bool handle(const pollfd *polled, bool ready);
void frame(const unsigned char *cells, int cursorx, int cursory, bool cursorshown);
void sound(Clock::time_point at, std::uint16_t hz);
void read();
void stop();
bool key(std::uint16_t key);

} // namespace tavoline::pc::companion

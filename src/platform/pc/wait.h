// One round of a back end's wait, with what the machine's companion (the network) watches: its
// timers bound the sleep, its descriptors are slept on with the back end's own, and it takes
// what they have before the back end sees to its own. Every back end's wait runs its rounds
// through here, on the game's own thread, whatever holds the game (a terminal too small, a
// stopped window), so that the companion is served at every wait and never waits for the game.
#pragma once

#include <poll.h>

#include "platform/pc/backend.h"

namespace tavoline::pc {

// How a back end sleeps: until one of the `count` descriptors at `fds` is ready or `wake` comes
// (Clock::time_point::max(): no limit; a time already past: a look without sleeping). Returns as
// poll(2) does: the number of descriptors ready (their revents filled in), 0 at `wake`, -1 on an
// interrupted or failed sleep. A back end without poll(2) (a browser, which sleeps by giving
// the page back to its event loop) gives its own, with descriptors of its own or none.
using Sleep = int (*)(pollfd *fds, int count, Clock::time_point wake);

// poll(2)'s sleep, to the nanosecond (ppoll): the terminal's and the window's.
int pollsleep(pollfd *fds, int count, Clock::time_point wake);

struct Round {
    int ready = 0;      // what the sleep returned: the back end's and the companion's ready
    bool shown = false; // the companion changed what the machine shows: return for a frame
};

// One round: the companion lists its descriptors and lowers `wake` to its next timer; `own`
// (`count` descriptors, the back end's, first) and the companion's are slept on by `sleep`
// until one is ready or `wake` comes; the companion takes what its own have. The back end's
// revents are in `own` afterwards.
Round waitround(pollfd *own, int count, Clock::time_point wake, Sleep sleep = pollsleep);

// True while a companion is attached: a back end that sleeps elsewhere (in SDL's own wait, which
// watches no descriptor of ours) then sleeps in short rounds of waitround instead.
bool companionwatches();

} // namespace tavoline::pc

// The host's side of a game over the network: it listens, lets in one guest and a few watchers
// with their codes, sends each the frames the machine shows and the speaker's events, and takes
// the guest's keys. It never waits for anyone: every socket is non-blocking and is watched at
// the machine's own waits; a remote that falls behind gets the whole picture again rather than a
// growing backlog, and one that takes nothing, or sends nothing, for a while is dropped. The
// machine calls it on the game's own thread; time is handed in, so that the tests can run it on a
// clock of their own.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <poll.h>
#include <string>
#include <string_view>

#include "platform/net/address.h"
#include "platform/net/code.h"
#include "platform/net/guestseat.h"
#include "platform/net/limiter.h"
#include "platform/net/protocol.h"
#include "platform/net/transport.h"

namespace tavoline::net {

// The caps: one guest; watchers; connections that have not yet been let in (when they are all
// taken, one of the address that crowds the door most makes room for a new one: the address with
// the most of them, else the most wrong codes and connections lately; of its own, the oldest that
// has not said hello, else the hello that came last, so that those waiting for their code's turn
// keep their places. A newcomer of no better standing is refused: a crowd from a few addresses,
// or from many, never evicts the hello of an address of its own).
inline constexpr int MAX_WATCHERS = 16;
inline constexpr int MAX_GREETING = 8;
// A browser's page (door.h) is no greeting: it is sent under caps of its own, so many at once and
// from one address (the one past them is told to come again), and never makes room for anyone.
// Its deadline grows with its size: PAGE_WAIT and a second for every PAGE_RATE bytes, so that a
// phone on a poor link gets it whole.
inline constexpr int MAX_PAGES = 8;
inline constexpr int MAX_PAGES_FROM_ONE = 3;
inline constexpr auto PAGE_WAIT = std::chrono::seconds(5);
inline constexpr std::size_t PAGE_RATE = 4096;
// Descriptors the host may ask the machine to watch: its listening sockets and every remote's
// (one each: a remote of the host's comes over a socket it accepted).
inline constexpr int MAX_HOST_FDS = 2 + 1 + MAX_WATCHERS + MAX_GREETING + MAX_PAGES;

// How long a remote has for its hello; how long one may read none of what waits for it (as its
// alives say, not as its kernel takes: in play the host sends about 150 bytes a second, and the
// kernels' buffers hold minutes of that). A remote silent for SILENCE_WAIT (protocol.h) is
// dropped too: a stopped one sends no alive.
inline constexpr auto HELLO_WAIT = std::chrono::seconds(5);
inline constexpr auto STUCK_WAIT = std::chrono::seconds(4);
// How often a remote is asked for a sign of its carrier's own: a browser's WebSocket answers a
// ping even in a hidden tab, whose timers, and so whose alives, the browser slows; its answer
// says it is there, and has read all that was sent before the ping.
inline constexpr auto PING_INTERVAL = std::chrono::seconds(1);
// A remote's send queue: frames are no longer queued beyond BEHIND_BYTES (the remote gets the
// whole picture once it has caught up); nothing is queued beyond QUEUE_BYTES.
inline constexpr std::size_t BEHIND_BYTES = 16 * 1024;
inline constexpr std::size_t QUEUE_BYTES = 32 * 1024;

// Listens on `where` (every address of the machine when its host is empty, IPv4 and IPv6).
// On a fault false, and `error` says why.
bool starthost(const Address &where, const Code &join, const Code &watch, std::string &error);
// The port listened on (the one the system chose for port 0, in tests).
std::uint16_t hostport();

// At each wait: the host's descriptors (at most MAX_HOST_FDS, from fds[0]) and the latest time
// at which hosthandle must run even if none of them is ready.
int hostwatch(pollfd *fds, int max, Clock::time_point &due);
// After the wait: takes what the descriptors of hostwatch have (revents filled in).
void hosthandle(const pollfd *fds, int count, Clock::time_point now);

// The machine showed a frame: the 80x25 cells and the cursor.
void hostframe(const std::uint8_t *cells, int x, int y, bool shown, Clock::time_point now);
// The speaker turned on at hz, or off (0), at `at`.
void hostsound(Clock::time_point at, std::uint16_t hz);

// The host sends the guest away (its bye says so) and takes `fresh` as the join code, so that
// Ruva's seat goes to the computer until someone with the new code joins.
void sendguestaway(const Code &fresh, Clock::time_point now);

// Says bye to every remote, gives each a moment to take it, and closes everything.
void stophost(Clock::time_point now);

// What the host holds, for the tests: remotes by kind, the bytes queued for them all, the
// connections refused or dropped so far.
struct HostCounts {
    int guests = 0;
    int watchers = 0;
    int greeting = 0;
    int pages = 0; // being sent
    std::size_t queuedbytes = 0;
    std::uint64_t accepted = 0;
    std::uint64_t refused = 0; // closed at once: no room (a page: told to come again)
    std::uint64_t wrongcodes = 0;
    std::uint64_t dropped = 0;  // stuck, silent, a fault, no hello in time
    std::uint64_t pictures = 0; // whole pictures sent to remotes that had fallen behind
};
HostCounts hostcounts();

} // namespace tavoline::net

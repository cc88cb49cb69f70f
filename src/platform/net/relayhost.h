// The host's side of a game through a relay (relay.h), on the machine: the stream of
// relaystream.h (one for every remote, published once at each wait whoever reads it; the guest's
// seat and the watchers from the back channels), sealed and opened here with Nettle, carried by
// the relay's client. It never listens and never
// waits: the relay's connection is watched at the machine's waits, and a relay lost is reached
// again while the game plays on. The guest's keys go to the queue that host.h keeps for Ruva,
// under the same rules as a direct guest's.
#pragma once

#include <cstdint>
#include <poll.h>
#include <string>

#include "platform/net/address.h"
#include "platform/net/code.h"
#include "platform/net/relayclient.h"
#include "platform/net/relaystream.h"
#include "platform/net/transport.h"

namespace tavoline::net {

// Connects to the relay (waiting, before the game starts) with the game's codes. False with the
// line to print.
bool startrelayhost(const RelayAddress &relay, const RelayCode &join, const RelayCode &watch,
                    std::string &why);

int relayhostwatch(pollfd *fds, int max, Clock::time_point &due);
void relayhosthandle(const pollfd *fds, int count, Clock::time_point now);
void relayhostframe(const std::uint8_t *cells, int x, int y, bool shown, Clock::time_point now);
void relayhostsound(Clock::time_point at, std::uint16_t hz);
// F9: the guest told it was sent away, and `fresh` the join code from now on.
void relaysendguestaway(const RelayCode &fresh, Clock::time_point now);
// The bye on the stream and to the guest, a moment given to send them, the connection closed.
void stoprelayhost();

struct RelayHostCounts {
    bool guest = false;         // a guest is seated
    int watchers = 0;           // heard from in the last WATCHER_FORGET_WAIT
    std::uint64_t messages = 0; // published on the stream
    std::uint64_t pictures = 0; // whole pictures among them
    std::uint64_t forged = 0;   // refused on the back channels, by kind
    std::uint64_t replayed = 0;
    std::uint64_t malformed = 0;
    std::uint64_t refusedguests = 0; // hellos answered with bye FULL
    RelayCounts relay;
};
RelayHostCounts relayhostcounts();

} // namespace tavoline::net

// A remote's link to the host through a relay (relay.h): a transport (transport.h) that the
// remote (remote.h) reads and writes as it would a socket to the host. What it hands the remote
// is the host's stream opened, as the messages of protocol.h, from the first whole picture on,
// after a welcome of its own making (the guest's once the host has welcomed it); what the remote
// writes (keys, alives, its bye) goes sealed to the host's back channel. Nothing unsealed is
// ever sent or taken.
#pragma once

#include <memory>
#include <string>

#include "platform/net/address.h"
#include "platform/net/code.h"
#include "platform/net/protocol.h"
#include "platform/net/transport.h"

namespace tavoline::net {

// Connects to the relay (waiting: before the game starts) for `role` with `code` (the join code
// for the guest, the watch code for a watcher). nullptr with the line to print when the relay
// cannot be reached.
std::unique_ptr<Transport> relaylink(const RelayAddress &relay, Role role, const RelayCode &code,
                                     std::string &why);

// What a link refused and asked for, for the tests.
struct RelayLinkCounts {
    std::uint64_t opened = 0;
    std::uint64_t forged = 0;
    std::uint64_t replayed = 0;
    std::uint64_t malformed = 0;
    std::uint64_t strangers = 0; // authentic messages from another sender than the host
    std::uint64_t gaps = 0;      // the host's sequence jumped: changes dropped until a picture
    std::uint64_t asked = 0;     // pictures asked for
    std::uint64_t wirebytes = 0; // taken from the relay, NATS's lines and all
    // The host's messages without a whole picture (a move's): how many, their bytes as the relay
    // delivered them (the MSG line, the seal, the payload's CR LF) and the game's protocol's bytes
    // they held (what a direct connection carries for the same).
    std::uint64_t moves = 0;
    std::uint64_t movewire = 0;
    std::uint64_t moveplain = 0;
};
RelayLinkCounts relaylinkcounts(const Transport &link);

} // namespace tavoline::net

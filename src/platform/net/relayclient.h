// The connection to a relay (relay.h): one NATS client over the transports of transport.h, a TCP
// socket or TLS over one, never waiting. It is watched at the machine's waits like every other
// connection; a connection lost is made again, to the next of the relay's addresses (a cluster's
// nodes, as the relay's INFO lists them) after a short wait that doubles while none answers, and
// its subscriptions are made again. What would be published while it is down is dropped, never
// sent late.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <poll.h>
#include <span>
#include <string>
#include <sys/socket.h>
#include <vector>

#include "platform/net/address.h"
#include "platform/net/nats.h"
#include "platform/net/relay.h"
#include "platform/net/transport.h"

namespace tavoline::net {

// What waits to be sent to the relay: beyond this a publish is dropped.
inline constexpr std::size_t RELAY_QUEUE_BYTES = 256 * 1024;
// How long a connection and the relay's INFO may take before the next address is tried.
inline constexpr auto RELAY_CONNECT_WAIT = std::chrono::seconds(3);

struct RelayEndpoint {
    sockaddr_storage address{};
    socklen_t length = 0;
};

struct RelayCounts {
    std::uint64_t connections = 0; // made, the first included
    std::uint64_t published = 0;
    std::uint64_t dropped = 0; // publishes dropped: no connection, or the queue full
    std::uint64_t received = 0;
    std::uint64_t errors = 0;   // -ERR lines
    std::uint64_t failures = 0; // connections lost, or never made
    std::uint64_t sentbytes = 0;
    std::uint64_t receivedbytes = 0;
};

struct RelayClient {
    RelayAddress relay;
    std::vector<RelayEndpoint> endpoints; // the relay's addresses, then its cluster's
    std::size_t next = 0;                 // the endpoint tried next
    enum class State : std::uint8_t { waiting, connecting, info, open } state = State::waiting;
    int fd = -1;                     // connecting, or reading the INFO
    std::unique_ptr<Transport> link; // open: the socket, or TLS over it
    NatsReader reader;
    Outbox out;
    std::vector<std::string> subjects; // sid - 1; "" once unsubscribed
    Clock::time_point at;              // waiting: when to connect; connecting, info: the deadline
    Clock::time_point lastheard;
    bool pingout = false;
    bool greeted = false; // the relay answered this connection's first PING: it took the CONNECT
    Clock::duration backoff = RECONNECT_WAIT;
    std::string why; // why the last connection failed, for the first one's message
    RelayCounts counts;
};

// The relay's addresses looked up (this may wait for the system's resolver: before the game
// starts), then a first connection made and greeted, waiting at most RELAY_CONNECT_WAIT for each
// address. False with the line to print when the relay cannot be reached.
bool startrelay(RelayClient &client, const RelayAddress &relay, std::string &why);

// Called back for each message the relay delivers.
using RelayDeliver = void (*)(void *context, std::uint64_t sid,
                              std::span<const std::uint8_t> payload, Clock::time_point now);

// At each wait: the client's descriptors (at most MAX_TRANSPORT_FDS) and `due` lowered to the
// latest time relayhandle must run.
int relaywatch(const RelayClient &client, pollfd *fds, int max, Clock::time_point &due);
// After the wait: connects, reads, delivers, sends, as each is due.
void relayhandle(RelayClient &client, const pollfd *fds, int count, Clock::time_point now,
                 RelayDeliver deliver, void *context);

// A subscription, made again with every connection: its sid.
std::uint64_t relaysubscribe(RelayClient &client, const std::string &subject);
void relayunsubscribe(RelayClient &client, std::uint64_t sid);
// Queues a message for the relay; false (and counted) when it is dropped.
bool relaypublish(RelayClient &client, const std::string &subject,
                  std::span<const std::uint8_t> payload);
// Whether a connection is open (what is published now is sent).
bool relayopen(const RelayClient &client);

// Sends what waits, for at most `ms` of the real clock, as the program ends; then closes.
void relayclose(RelayClient &client, int ms);

} // namespace tavoline::net

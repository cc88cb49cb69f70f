// A remote's side of a game over the network (the guest, or a watcher): it connects to the host,
// straight over TCP or through `ssh -W`, greets it with its code, then keeps the host's picture,
// cursor and speaker events as they come and sends the guest's keys, and an alive every second
// so that the host can tell it is still running. Nothing it reads decides
// anything: it is only shown. Called on the game's own thread, at the machine's waits.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <poll.h>
#include <string>

#include "platform/net/address.h"
#include "platform/net/code.h"
#include "platform/net/protocol.h"
#include "platform/net/transport.h"

namespace tavoline::net {

// How long a connection and its greeting may take over TCP (through ssh there is no limit: ssh
// may be asking for a password). Once greeted, the remote sends an alive every ALIVE_INTERVAL
// and takes the connection for lost after SILENCE_WAIT without a byte from the host
// (protocol.h), as the host does with a remote.
inline constexpr auto CONNECT_WAIT = std::chrono::seconds(10);
// Through a relay, a silent host is taken for lost only after this: room for the relay's restart
// (relay.h).
inline constexpr auto RELAY_SILENCE_WAIT = std::chrono::seconds(12);
// The host's speaker events are played this long after their time on the host's clock, as first
// seen here: room for the network's jitter.
inline constexpr auto SOUND_LATENCY = std::chrono::milliseconds(80);

// What the remote shows: the host's picture and cursor as last received.
struct View {
    std::uint8_t cells[PICTURE_BYTES] = {};
    int x = 0;
    int y = 0;
    bool shown = false;
    bool any = false; // a picture has come
};

// Connects, greets and waits for the host's answer. Blocks (the terminal is not yet taken);
// false with the one line to print when the host cannot be reached or turns the remote away.
// `program` is ssh's program for an ssh address ("ssh", or what TAVOLINE_SSH names).
bool connectremote(const Address &address, Role role, const Code &code, const char *program,
                   std::string &why);

// The same over a link already made that greets the host in its own way (a relay's: relaylink.h),
// waiting at most CONNECT_WAIT; `where` names the relay in the line on a failure.
bool greetremote(std::unique_ptr<Transport> link, Role role, const std::string &where,
                 std::string &why);

// Greets the host over a connection already made (a browser's WebSocket), without waiting: the
// host's answer is taken by remotehandle as it comes, and remoteended tells a refusal.
void startremote(std::unique_ptr<Transport> link, Role role, const Code &code,
                 Clock::time_point now);

// At each wait: the remote's descriptors and the latest time remotehandle must run.
int remotewatch(pollfd *fds, int max, Clock::time_point &due);
// After the wait: takes what came. Calls onsound(at, hz) for each speaker event, at the local
// time it is to sound.
void remotehandle(const pollfd *fds, int count, Clock::time_point now,
                  void (*onsound)(Clock::time_point at, std::uint16_t hz));

const View &remoteview();
// Whether the picture or cursor changed since the last call.
bool viewchanged();

// The guest's key for the host (dropped when the host is not taking bytes).
void sendkey(std::uint16_t key);

// Whether the connection has ended, and the line that says why.
bool remoteended(std::string &why);

// The whole remote side ends: says bye (the remote leaves) and closes; ssh, if it carried the
// connection, is ended.
void leavehost();

} // namespace tavoline::net

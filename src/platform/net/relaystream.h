// The host's side of a game through a relay, on plaintext: the one stream (what gathered since the
// last wait, a whole picture every PICTURE_INTERVAL and when asked), the guest's seat and the
// watchers, from the back channels' messages once opened. Portable: no sockets, no cryptography,
// time handed in. The native host (relayhost.cpp) seals what it publishes and opens what comes,
// with Nettle, through its own client; a page that hosts can do the same with WebCrypto through
// relay.js, with the same stream and the same rules.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>

#include "platform/net/code.h"
#include "platform/net/relay.h"
#include "platform/net/transport.h"

namespace tavoline::net {

// Watchers remembered by their senders, for the counts (a watcher the relay dropped is forgotten
// after WATCHER_FORGET_WAIT of silence).
inline constexpr std::size_t MAX_RELAY_WATCHERS = 4096;
inline constexpr auto WATCHER_FORGET_WAIT = WATCHER_ALIVE_INTERVAL * 3;
// Others who say hello with the join code while the seat is taken are told so, at most this often.
inline constexpr auto FULL_INTERVAL = std::chrono::milliseconds(250);

// What the stream asks of the host that carries it.
struct RelayStreamHooks {
    // Seals and publishes `plain` on `channel` (the stream, or to the guest).
    void (*publish)(Channel channel, std::span<const std::uint8_t> plain);
    // The guest's seat taken or left, and a key of its (host.h's queue decides what is Ruva's).
    void (*seat)(bool seated);
    void (*guestkey)(std::uint16_t key);
};

// A fresh stream: the codes (the join code masked in every picture; the watch code told to the
// guest in its welcome), this host's sender on the stream.
void startrelaystream(const RelayStreamHooks &hooks, const RelayCode &join, const RelayCode &watch,
                      const Sender &me);
// A frame shown; a sound at `stamp_us` of the host's clock.
void relaystreamframe(const std::uint8_t *cells, int x, int y, bool shown);
void relaystreamsound(std::uint64_t stamp_us, std::uint16_t hz, Clock::time_point now);
// A back-channel message opened (guest or watchers), with its sender.
void relaystreamheard(Channel channel, const Sender &sender, std::span<const std::uint8_t> plain,
                      Clock::time_point now);
// The relay's connection made again: whoever missed what was lost gets a picture.
void relaystreamreconnected();
// What gathered, published as one message (a picture first when one is due), an alive when
// nothing went for ALIVE_INTERVAL; with the relay not open, dropped. Also unseats a guest silent
// for RELAY_SILENCE_WAIT and forgets silent watchers.
void relaystreamflush(bool open, Clock::time_point now);
// The latest time relaystreamflush must run again.
Clock::time_point relaystreamdue();
// F9: the guest told it was sent away, its seat freed, `fresh` the join code from now on.
void relaystreamsendaway(const RelayCode &fresh, Clock::time_point now);
// The host quits: the bye on the stream and to the guest.
void relaystreamstop(Clock::time_point now);

// The plain texts of the host's byes, on the stream and, with a guest seated, to the guest
// (`toguest` empty without one): what a host that cannot seal as it ends seals ahead.
void relaystreamlastwords(std::string &stream, std::string &toguest);

struct RelayStreamCounts {
    bool guest = false;
    int watchers = 0;
    std::uint64_t messages = 0;
    std::uint64_t pictures = 0;
    std::uint64_t malformed = 0; // opened, but no message of its channel
    std::uint64_t refusedguests = 0;
};
RelayStreamCounts relaystreamcounts();

} // namespace tavoline::net

// The part of the NATS client protocol a game needs, read and written: the relay's INFO, MSG,
// PING, PONG, +OK and -ERR; our CONNECT, SUB, UNSUB, PUB, PING and PONG. Pure: bytes in, events
// out, with every length bounded, so that whatever a relay sends is taken apart safely (the
// fuzzer feeds it). Written here rather than taken from Debian's libnats: relay.h says why.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavoline::net {

// The longest line of the relay's that is read (an INFO lists a cluster's addresses); the longest
// payload taken (ours are at most a picture and a seal's bytes: relay.h).
inline constexpr std::size_t MAX_NATS_LINE = 16 * 1024;
inline constexpr std::size_t MAX_NATS_PAYLOAD = 8 * 1024;
inline constexpr std::size_t MAX_CONNECT_URLS = 16;

enum class NatsEvent : std::uint8_t { info, msg, ping, pong, ok, err };

// What the relay said, for one event; valid until the reader's next call.
struct NatsMessage {
    NatsEvent event = NatsEvent::ok;
    std::string_view subject; // msg
    std::uint64_t sid = 0;    // msg
    std::span<const std::uint8_t> payload;
    // info
    bool tlsrequired = false;
    std::uint64_t maxpayload = 0;
    std::vector<std::string> connecturls; // "HOST:PORT", as the relay gave them
    std::string_view text;                // err: the relay's words
};

struct NatsReader {
    std::string buffer;
    std::size_t at = 0; // where the next line starts in buffer
    const char *fault = nullptr;
};

enum class NatsRead : std::uint8_t { event, more, fault };

// Adds what came from the relay to the reader; then nextevent gives its events one at a time.
void feed(NatsReader &reader, std::span<const std::uint8_t> bytes);
// The next whole event, `more` when none is whole yet, or a fault (reader.fault says what).
NatsRead nextevent(NatsReader &reader, NatsMessage &out);

// The client's lines, appended to `out`.
void writeconnect(std::string &out, bool tls);
void writesub(std::string &out, std::string_view subject, std::uint64_t sid);
void writeunsub(std::string &out, std::uint64_t sid);
void writepub(std::string &out, std::string_view subject, std::span<const std::uint8_t> payload);
void writeping(std::string &out);
void writepong(std::string &out);

} // namespace tavoline::net

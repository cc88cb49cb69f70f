#include "platform/net/relay.h"

#include <cstring>

namespace tavoline::net {

namespace {

// Each type's channel and the length of its fields.
struct RelayKind {
    RelayType type;
    Channel channel;
    std::size_t length;
};
constexpr std::size_t WELCOME_FIELDS =
    SENDER_BYTES + GREETING_BYTES + RELAY_CODE_CHARS + SENDER_BYTES;
constexpr RelayKind KINDS[] = {
    {RelayType::hello, Channel::guest, GREETING_BYTES},
    {RelayType::key, Channel::guest, 2},
    {RelayType::alive, Channel::guest, 0},
    {RelayType::bye, Channel::guest, 1},
    {RelayType::again, Channel::watchers, 0},
    {RelayType::alive, Channel::watchers, 0},
    {RelayType::bye, Channel::watchers, 1},
    {RelayType::welcome, Channel::toguest, WELCOME_FIELDS},
    {RelayType::bye, Channel::toguest, SENDER_BYTES + 1},
};

std::uint16_t get16(const std::uint8_t *p) {
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

void put16(std::string &out, unsigned value) {
    out.push_back(static_cast<char>((value >> 8) & 0xFFu));
    out.push_back(static_cast<char>(value & 0xFFu));
}

void putsender(std::string &out, const Sender &s) {
    out.append(reinterpret_cast<const char *>(s.id), SENDER_BYTES);
}

void putgreeting(std::string &out) {
    out.append(PROTOCOL_NAME, sizeof PROTOCOL_NAME);
    put16(out, RELAY_VERSION);
}

} // namespace

bool readrelay(Channel channel, std::span<const std::uint8_t> plain, RelayMessage &out) {
    out = RelayMessage{};
    if (plain.empty()) {
        return false;
    }
    const RelayKind *kind = nullptr;
    for (const RelayKind &k : KINDS) {
        if (k.channel == channel && static_cast<std::uint8_t>(k.type) == plain[0]) {
            kind = &k;
        }
    }
    if (kind == nullptr || plain.size() != 1 + kind->length) {
        return false;
    }
    out.type = kind->type;
    const std::uint8_t *p = plain.data() + 1;
    if (channel == Channel::toguest) {
        std::memcpy(out.to.id, p, SENDER_BYTES);
        p += SENDER_BYTES;
    }
    switch (out.type) {
    case RelayType::hello:
    case RelayType::welcome:
        if (std::memcmp(p, PROTOCOL_NAME, sizeof PROTOCOL_NAME) != 0) {
            return false;
        }
        out.version = get16(p + 8);
        if (out.type == RelayType::welcome) {
            for (std::size_t i = 0; i < RELAY_CODE_CHARS; ++i) {
                out.watch[i] = static_cast<char>(p[GREETING_BYTES + i]);
                if (!iscodechar(out.watch[i])) {
                    return false;
                }
            }
            std::memcpy(out.stream.id, p + GREETING_BYTES + RELAY_CODE_CHARS, SENDER_BYTES);
        }
        return true;
    case RelayType::key:
        out.key = get16(p);
        return true;
    case RelayType::bye:
        if (p[0] == 0 || p[0] > MAX_REASON) {
            return false;
        }
        out.reason = static_cast<Reason>(p[0]);
        return true;
    case RelayType::alive:
    case RelayType::again:
        return true;
    }
    return false;
}

void writerelayhello(std::string &out) {
    out.push_back(static_cast<char>(RelayType::hello));
    putgreeting(out);
}

void writerelaykey(std::string &out, std::uint16_t key) {
    out.push_back(static_cast<char>(RelayType::key));
    put16(out, key);
}

void writerelayalive(std::string &out) {
    out.push_back(static_cast<char>(RelayType::alive));
}

void writerelayagain(std::string &out) {
    out.push_back(static_cast<char>(RelayType::again));
}

void writerelaybye(std::string &out, Reason reason) {
    out.push_back(static_cast<char>(RelayType::bye));
    out.push_back(static_cast<char>(reason));
}

void writerelaywelcome(std::string &out, const Sender &to, const RelayCode &watch,
                       const Sender &stream) {
    out.push_back(static_cast<char>(RelayType::welcome));
    putsender(out, to);
    putgreeting(out);
    out.append(watch.chars, RELAY_CODE_CHARS);
    putsender(out, stream);
}

void writerelaybyeto(std::string &out, const Sender &to, Reason reason) {
    out.push_back(static_cast<char>(RelayType::bye));
    putsender(out, to);
    out.push_back(static_cast<char>(reason));
}

} // namespace tavoline::net

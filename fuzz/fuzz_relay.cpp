// Fuzzes what a relay hands in, with any bytes: the NATS reader of the relay's lines, the opening
// of every payload it delivers on each channel, and the back channels' messages. The first byte
// picks the size of the reads. Beyond the sanitizers, the oracles: the lines read in pieces give
// the same events and the same end as read whole; no payload of the relay's opens without the
// codes' keys (a forgery opened would be a hole); every payload sealed with them opens again to
// itself, once, and a second time is refused; a back-channel message that reads, written again
// by the writers, reads back to the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "platform/net/nats.h"
#include "platform/net/relay.h"
#include "platform/net/seal.h"

namespace {

using namespace tavoline::net;

struct Keys {
    Secret secret;
    Keys() { derivesecret("7KQ2M9XH4CAB2Z12", secret); }
};
const Keys &keys() {
    static const Keys k; // the stretching once, not for each input
    return k;
}

std::string events(std::span<const std::uint8_t> input, std::size_t chunk,
                   std::vector<std::string> *payloads) {
    NatsReader reader;
    std::string out;
    for (std::size_t at = 0; at < input.size(); at += chunk) {
        feed(reader, input.subspan(at, std::min(chunk, input.size() - at)));
        NatsMessage m;
        NatsRead r;
        while ((r = nextevent(reader, m)) == NatsRead::event) {
            out += static_cast<char>(m.event);
            out += m.subject;
            out += std::to_string(m.sid) + ":" + std::to_string(m.payload.size()) + ";";
            if (m.event == NatsEvent::msg && payloads != nullptr) {
                payloads->emplace_back(reinterpret_cast<const char *>(m.payload.data()),
                                       m.payload.size());
            }
        }
        if (r == NatsRead::fault) {
            if (reader.fault == nullptr) {
                std::abort(); // a fault without its reason
            }
            return out + "fault";
        }
    }
    return out;
}

void rewriteback(Channel channel, const std::string &plain) {
    RelayMessage m;
    const auto *p = reinterpret_cast<const std::uint8_t *>(plain.data());
    if (!readrelay(channel, {p, plain.size()}, m)) {
        return;
    }
    std::string again;
    switch (m.type) {
    case RelayType::hello:
        if (m.version != RELAY_VERSION) {
            return;
        }
        writerelayhello(again);
        break;
    case RelayType::key:
        writerelaykey(again, m.key);
        break;
    case RelayType::alive:
        writerelayalive(again);
        break;
    case RelayType::again:
        writerelayagain(again);
        break;
    case RelayType::bye:
        if (channel == Channel::toguest) {
            writerelaybyeto(again, m.to, m.reason);
        } else {
            writerelaybye(again, m.reason);
        }
        break;
    case RelayType::welcome: {
        if (m.version != RELAY_VERSION) {
            return;
        }
        RelayCode code;
        std::memcpy(code.chars, m.watch, RELAY_CODE_CHARS);
        writerelaywelcome(again, m.to, code, m.stream);
        break;
    }
    }
    if (again != plain) {
        std::abort(); // read, written again, not the same
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::size_t chunk = 1 + data[0] % 64;
    const std::span<const std::uint8_t> input(data + 1, size - 1);
    std::vector<std::string> payloads;
    const std::string whole = events(input, input.size() + 1, &payloads);
    if (events(input, chunk, nullptr) != whole) {
        std::abort(); // read in pieces, not as read whole
    }
    constexpr Channel CHANNELS[] = {Channel::stream, Channel::watchers, Channel::guest,
                                    Channel::toguest};
    for (const std::string &payload : payloads) {
        const auto *p = reinterpret_cast<const std::uint8_t *>(payload.data());
        for (const Channel channel : CHANNELS) {
            Opener opener;
            startopener(opener, keys().secret, channel, 4);
            std::string plain;
            Sender from;
            std::uint64_t sequence = 0;
            if (open(opener, {p, payload.size()}, plain, from, sequence) == Opened::opened) {
                std::abort(); // a payload the relay made up opened
            }
            rewriteback(channel, payload);
        }
        // The payload as a plaintext: sealed, it opens once to itself.
        Sealer sealer;
        Sender me;
        std::memset(me.id, 3, SENDER_BYTES);
        startsealer(sealer, keys().secret, Channel::guest, me);
        std::string sealed;
        seal(sealer, {p, payload.size()}, sealed);
        Opener opener;
        startopener(opener, keys().secret, Channel::guest, 4);
        std::string plain;
        Sender from;
        std::uint64_t sequence = 0;
        const auto *s = reinterpret_cast<const std::uint8_t *>(sealed.data());
        if (open(opener, {s, sealed.size()}, plain, from, sequence) != Opened::opened ||
            plain != payload ||
            open(opener, {s, sealed.size()}, plain, from, sequence) != Opened::replayed) {
            std::abort();
        }
    }
    return 0;
}

// The sealing of a game's messages through a relay: keys from the codes, each message encrypted
// and authenticated, so that the relay (or anyone on it) reads nothing and can slip nothing in.
// Pure: no sockets; the cryptography is Nettle's (the page's script seals the same with the
// browser's WebCrypto: web/relay.js). The format and the reasons are in relay.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nettle/gcm.h>

#include "platform/net/relay.h"

namespace tavoline::net {

// What a code gives once stretched: the key from which a channel's subject and its senders'
// keys are drawn (HKDF-SHA256).
struct Secret {
    std::uint8_t prk[SECRET_BYTES] = {};
};
void derivesecret(std::string_view code, Secret &out);

// The subject of a channel: "tavoline." and a token that tells nothing of the code.
std::string subjectof(const Secret &secret, Channel channel);

// A fresh sender from the system's random source; false when it gives none.
bool makesender(Sender &out);

// One sender's side of a channel: its own key (drawn from the channel's secret and its id, so
// that every sender has a nonce space of its own) and its sequence.
struct Sealer {
    gcm_aes256_ctx key{}; // AES-256-GCM, ready to seal
    Sender sender;
    std::uint64_t sequence = 0; // of the last message sealed
    std::string subject;
};
void startsealer(Sealer &sealer, const Secret &secret, Channel channel, const Sender &sender);
// The sealed message for `plain`, appended to `out`.
void seal(Sealer &sealer, std::span<const std::uint8_t> plain, std::string &out);

enum class Opened : std::uint8_t {
    opened,    // authentic, newer than any before from its sender
    malformed, // too short, or another version
    forged,    // the tag does not hold: forged, damaged, or moved from another subject
    replayed,  // authentic but not newer than one already taken: replayed or reordered
};

// The receiving side of a channel: each sender's key and the last sequence taken from it. At
// most `maxsenders` are kept (the one heard from longest ago makes room).
struct SenderState {
    Sender sender;
    gcm_aes256_ctx key{}; // AES-256-GCM, ready to open
    std::uint64_t last = 0;
    std::uint64_t used = 0; // the opener's count when it was last heard from
};
struct Opener {
    Secret secret;
    Channel channel = Channel::stream;
    std::string subject;
    std::size_t maxsenders = 1;
    std::vector<SenderState> senders;
    std::uint64_t uses = 0;
    // Counted by outcome.
    std::uint64_t opened = 0;
    std::uint64_t malformed = 0;
    std::uint64_t forged = 0;
    std::uint64_t replayed = 0;
};
void startopener(Opener &opener, const Secret &secret, Channel channel, std::size_t maxsenders);
// Opens `sealed` into `plain` (replaced), with its sender and sequence; counts the outcome.
Opened open(Opener &opener, std::span<const std::uint8_t> sealed, std::string &plain,
            Sender &sender, std::uint64_t &sequence);

} // namespace tavoline::net

#include "platform/net/seal.h"

#include <algorithm>
#include <cstring>

#include "platform/net/code.h"
#include "platform/net/sealcrypto.h"

namespace tavoline::net {

namespace {

// Fixed labels: the salt of the stretching and of HKDF's extract, the start of every info.
constexpr std::string_view STRETCH_SALT = "tavoline relay 1 stretch";
constexpr std::string_view EXTRACT_SALT = "tavoline relay 1";
constexpr char ALPHABET[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

std::string keyinfo(Channel channel, const Sender &sender) {
    std::string info = "key ";
    info += static_cast<char>(channel);
    info.append(reinterpret_cast<const char *>(sender.id), SENDER_BYTES);
    return info;
}

void senderkey(const Secret &secret, Channel channel, const Sender &sender, SealKey &key) {
    std::uint8_t raw[SEAL_KEY_BYTES];
    expand(secret, keyinfo(channel, sender), raw);
    setkey(key, raw);
    std::memset(raw, 0, sizeof raw);
}

// The nonce: four zero bytes and the sequence; each sender's key is its own, so a sequence that
// never repeats keeps every nonce once a key.
void nonce(std::uint64_t sequence, std::uint8_t (&out)[SEAL_IV_BYTES]) {
    std::memset(out, 0, sizeof out);
    for (std::size_t i = 0; i < 8; ++i) {
        out[SEAL_IV_BYTES - 1 - i] = static_cast<std::uint8_t>(sequence >> (8 * i));
    }
}

// The associated data: the subject and the head, so that neither can be changed or the message
// moved to another subject.
std::string associated(const std::string &subject, const std::uint8_t *head) {
    std::string data = subject;
    data.append(reinterpret_cast<const char *>(head), SEAL_HEAD_BYTES);
    return data;
}

std::uint64_t get64(const std::uint8_t *p) {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) {
        v = (v << 8) | p[i];
    }
    return v;
}

} // namespace

void derivesecret(std::string_view code, Secret &out) {
    stretch(code, STRETCH_SALT, STRETCH_ROUNDS, EXTRACT_SALT, out);
}

std::string subjectof(const Secret &secret, Channel channel) {
    std::uint8_t token[SUBJECT_TOKEN_CHARS];
    std::string info = "subject ";
    info += static_cast<char>(channel);
    expand(secret, info, token);
    std::string subject = "tavoline.";
    for (const std::uint8_t b : token) {
        subject += ALPHABET[b & 31u]; // 256 is a multiple of 32: five even bits a byte
    }
    return subject;
}

bool makesender(Sender &out) {
    return randombytes(out.id, SENDER_BYTES);
}

void startsealer(Sealer &sealer, const Secret &secret, Channel channel, const Sender &sender) {
    dropkey(sealer.key);
    sealer.sender = sender;
    sealer.sequence = 0;
    sealer.subject = subjectof(secret, channel);
    senderkey(secret, channel, sender, sealer.key);
}

void seal(Sealer &sealer, std::span<const std::uint8_t> plain, std::string &out) {
    const std::uint64_t sequence = ++sealer.sequence;
    std::uint8_t head[SEAL_HEAD_BYTES];
    head[0] = SEAL_VERSION;
    std::memcpy(head + 1, sealer.sender.id, SENDER_BYTES);
    for (std::size_t i = 0; i < 8; ++i) {
        head[SEAL_HEAD_BYTES - 1 - i] = static_cast<std::uint8_t>(sequence >> (8 * i));
    }
    std::uint8_t iv[SEAL_IV_BYTES];
    nonce(sequence, iv);
    const std::size_t at = out.size();
    out.append(reinterpret_cast<const char *>(head), sizeof head);
    out.resize(at + SEAL_HEAD_BYTES + plain.size() + TAG_BYTES);
    encrypt(sealer.key, iv, associated(sealer.subject, head), plain,
            reinterpret_cast<std::uint8_t *>(out.data() + at + SEAL_HEAD_BYTES));
}

void startopener(Opener &opener, const Secret &secret, Channel channel, std::size_t maxsenders) {
    for (SenderState &s : opener.senders) {
        dropkey(s.key);
    }
    opener = Opener{};
    opener.secret = secret;
    opener.channel = channel;
    opener.subject = subjectof(secret, channel);
    opener.maxsenders = std::max<std::size_t>(maxsenders, 1);
}

Opened open(Opener &opener, std::span<const std::uint8_t> sealed, std::string &plain,
            Sender &sender, std::uint64_t &sequence) {
    plain.clear();
    if (sealed.size() < SEAL_BYTES || sealed[0] != SEAL_VERSION) {
        ++opener.malformed;
        return Opened::malformed;
    }
    std::memcpy(sender.id, sealed.data() + 1, SENDER_BYTES);
    sequence = get64(sealed.data() + 1 + SENDER_BYTES);
    // A sender's key is kept once a message of its own has proved it: a forger's ids never take
    // a known sender's place.
    SenderState *known = nullptr;
    for (SenderState &s : opener.senders) {
        if (std::memcmp(s.sender.id, sender.id, SENDER_BYTES) == 0) {
            known = &s;
        }
    }
    SenderState fresh;
    if (known == nullptr) {
        fresh.sender = sender;
        senderkey(opener.secret, opener.channel, sender, fresh.key);
    }
    SenderState &state = known != nullptr ? *known : fresh;
    std::uint8_t iv[SEAL_IV_BYTES];
    nonce(sequence, iv);
    const std::size_t length = sealed.size() - SEAL_BYTES;
    plain.resize(length);
    const bool authentic =
        decrypt(state.key, iv, associated(opener.subject, sealed.data()),
                sealed.subspan(SEAL_HEAD_BYTES), reinterpret_cast<std::uint8_t *>(plain.data()));
    if (!authentic || sequence <= state.last) {
        plain.clear();
        if (known == nullptr) {
            dropkey(fresh.key);
        }
        ++(authentic ? opener.replayed : opener.forged);
        return authentic ? Opened::replayed : Opened::forged;
    }
    state.last = sequence;
    state.used = ++opener.uses;
    if (known == nullptr) {
        if (opener.senders.size() >= opener.maxsenders) {
            const auto oldest = std::min_element(
                opener.senders.begin(), opener.senders.end(),
                [](const SenderState &a, const SenderState &b) { return a.used < b.used; });
            dropkey(oldest->key);
            *oldest = fresh;
        } else {
            opener.senders.push_back(fresh);
        }
    }
    ++opener.opened;
    return Opened::opened;
}

} // namespace tavoline::net

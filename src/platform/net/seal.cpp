#include "platform/net/seal.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <nettle/hkdf.h>
#include <nettle/hmac.h>
#include <nettle/memops.h>
#include <nettle/pbkdf2.h>
#include <sys/random.h>

namespace tavoline::net {

namespace {

// Fixed labels: the salt of the stretching and of HKDF's extract, the start of every info.
constexpr std::string_view STRETCH_SALT = "tavoline relay 1 stretch";
constexpr std::string_view EXTRACT_SALT = "tavoline relay 1";
constexpr char ALPHABET[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

const std::uint8_t *bytes(std::string_view text) {
    return reinterpret_cast<const std::uint8_t *>(text.data());
}

// HKDF-Expand(prk, info) into `out`.
void expand(const Secret &secret, std::string_view info, std::span<std::uint8_t> out) {
    hmac_sha256_ctx mac{};
    hmac_sha256_set_key(&mac, SECRET_BYTES, secret.prk);
    hkdf_expand(&mac, reinterpret_cast<nettle_hash_update_func *>(hmac_sha256_update),
                reinterpret_cast<nettle_hash_digest_func *>(hmac_sha256_digest), SHA256_DIGEST_SIZE,
                info.size(), bytes(info), out.size(), out.data());
}

std::string keyinfo(Channel channel, const Sender &sender) {
    std::string info = "key ";
    info += static_cast<char>(channel);
    info.append(reinterpret_cast<const char *>(sender.id), SENDER_BYTES);
    return info;
}

void senderkey(const Secret &secret, Channel channel, const Sender &sender, gcm_aes256_ctx &key) {
    std::uint8_t raw[AES256_KEY_SIZE];
    expand(secret, keyinfo(channel, sender), raw);
    gcm_aes256_set_key(&key, raw);
    std::memset(raw, 0, sizeof raw);
}

// The nonce: four zero bytes and the sequence; each sender's key is its own, so a sequence that
// never repeats keeps every nonce once a key.
void nonce(std::uint64_t sequence, std::uint8_t (&out)[GCM_IV_SIZE]) {
    std::memset(out, 0, sizeof out);
    for (std::size_t i = 0; i < 8; ++i) {
        out[GCM_IV_SIZE - 1 - i] = static_cast<std::uint8_t>(sequence >> (8 * i));
    }
}

// The associated data: the subject and the head, so that neither can be changed or the message
// moved to another subject.
void associate(gcm_aes256_ctx &key, const std::string &subject, const std::uint8_t *head) {
    std::string data = subject; // one update: GCM takes only the last in a part of a block
    data.append(reinterpret_cast<const char *>(head), SEAL_HEAD_BYTES);
    gcm_aes256_update(&key, data.size(), bytes(data));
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
    std::uint8_t stretched[SECRET_BYTES];
    pbkdf2_hmac_sha256(code.size(), bytes(code), STRETCH_ROUNDS, STRETCH_SALT.size(),
                       bytes(STRETCH_SALT), sizeof stretched, stretched);
    hmac_sha256_ctx mac{};
    hmac_sha256_set_key(&mac, EXTRACT_SALT.size(), bytes(EXTRACT_SALT));
    hkdf_extract(&mac, reinterpret_cast<nettle_hash_update_func *>(hmac_sha256_update),
                 reinterpret_cast<nettle_hash_digest_func *>(hmac_sha256_digest),
                 SHA256_DIGEST_SIZE, sizeof stretched, stretched, out.prk);
    std::memset(stretched, 0, sizeof stretched);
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
    std::size_t got = 0;
    while (got < SENDER_BYTES) {
        const ssize_t n = getrandom(out.id + got, SENDER_BYTES - got, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        got += static_cast<std::size_t>(n);
    }
    return true;
}

void startsealer(Sealer &sealer, const Secret &secret, Channel channel, const Sender &sender) {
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
    std::uint8_t iv[GCM_IV_SIZE];
    nonce(sequence, iv);
    gcm_aes256_set_iv(&sealer.key, sizeof iv, iv);
    associate(sealer.key, sealer.subject, head);
    const std::size_t at = out.size();
    out.append(reinterpret_cast<const char *>(head), sizeof head);
    out.resize(at + SEAL_HEAD_BYTES + plain.size() + TAG_BYTES);
    auto *body = reinterpret_cast<std::uint8_t *>(out.data() + at + SEAL_HEAD_BYTES);
    gcm_aes256_encrypt(&sealer.key, plain.size(), body, plain.data());
    gcm_aes256_digest(&sealer.key, TAG_BYTES, body + plain.size());
}

void startopener(Opener &opener, const Secret &secret, Channel channel, std::size_t maxsenders) {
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
    std::uint8_t iv[GCM_IV_SIZE];
    nonce(sequence, iv);
    gcm_aes256_set_iv(&state.key, sizeof iv, iv);
    associate(state.key, opener.subject, sealed.data());
    const std::size_t length = sealed.size() - SEAL_BYTES;
    plain.resize(length);
    gcm_aes256_decrypt(&state.key, length, reinterpret_cast<std::uint8_t *>(plain.data()),
                       sealed.data() + SEAL_HEAD_BYTES);
    std::uint8_t tag[TAG_BYTES];
    gcm_aes256_digest(&state.key, TAG_BYTES, tag);
    if (memeql_sec(tag, sealed.data() + SEAL_HEAD_BYTES + length, TAG_BYTES) == 0) {
        plain.clear();
        ++opener.forged;
        return Opened::forged;
    }
    if (sequence <= state.last) {
        plain.clear();
        ++opener.replayed;
        return Opened::replayed;
    }
    state.last = sequence;
    state.used = ++opener.uses;
    if (known == nullptr) {
        if (opener.senders.size() >= opener.maxsenders) {
            const auto oldest = std::min_element(
                opener.senders.begin(), opener.senders.end(),
                [](const SenderState &a, const SenderState &b) { return a.used < b.used; });
            *oldest = fresh;
        } else {
            opener.senders.push_back(fresh);
        }
    }
    ++opener.opened;
    return Opened::opened;
}

} // namespace tavoline::net

#include "platform/net/seal.h"

#include <algorithm>
#include <cstring>
#include <nettle/hkdf.h>
#include <nettle/hmac.h>
#include <nettle/memops.h>
#include <nettle/pbkdf2.h>

#include "platform/net/code.h"

namespace tavoline::net {

static_assert(TAG_BYTES == GCM_DIGEST_SIZE && SECRET_BYTES == SHA256_DIGEST_SIZE);

namespace {

constexpr std::size_t KEY_BYTES = AES256_KEY_SIZE;
constexpr std::size_t IV_BYTES = GCM_IV_SIZE;

// Fixed labels: the salt of the stretching and of HKDF's extract, the start of every info.
constexpr std::string_view STRETCH_SALT = "tavoline relay 1 stretch";
constexpr std::string_view EXTRACT_SALT = "tavoline relay 1";
constexpr char ALPHABET[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

const std::uint8_t *bytes(std::string_view text) {
    return reinterpret_cast<const std::uint8_t *>(text.data());
}

// The nonce and the associated data, in one update: GCM takes only the last in a part of a block.
void start(gcm_aes256_ctx &key, const std::uint8_t (&iv)[IV_BYTES], std::string_view data) {
    gcm_aes256_set_iv(&key, sizeof iv, iv);
    gcm_aes256_update(&key, data.size(), bytes(data));
}

// HKDF-SHA256's expand of the secret with `info`, as many bytes as `out` holds.
void expand(const Secret &secret, std::string_view info, std::span<std::uint8_t> out) {
    hmac_sha256_ctx mac{};
    hmac_sha256_set_key(&mac, SECRET_BYTES, secret.prk);
    hkdf_expand(&mac, reinterpret_cast<nettle_hash_update_func *>(hmac_sha256_update),
                reinterpret_cast<nettle_hash_digest_func *>(hmac_sha256_digest), SHA256_DIGEST_SIZE,
                info.size(), bytes(info), out.size(), out.data());
}

// The key forgotten: its state wiped.
void dropkey(gcm_aes256_ctx &key) {
    std::memset(&key, 0, sizeof key);
}

// `plain` encrypted under `key` with `iv` and the associated `data`, into `out`: the ciphertext
// and the tag, plain.size() + TAG_BYTES bytes.
void encrypt(gcm_aes256_ctx &key, const std::uint8_t (&iv)[IV_BYTES], std::string_view data,
             std::span<const std::uint8_t> plain, std::uint8_t *out) {
    start(key, iv, data);
    gcm_aes256_encrypt(&key, plain.size(), out, plain.data());
    gcm_aes256_digest(&key, TAG_BYTES, out + plain.size());
}

// The reverse: `body` is the ciphertext and the tag; true with the plain text in `out`
// (body.size() - TAG_BYTES bytes) when the tag holds.
bool decrypt(gcm_aes256_ctx &key, const std::uint8_t (&iv)[IV_BYTES], std::string_view data,
             std::span<const std::uint8_t> body, std::uint8_t *out) {
    const std::size_t length = body.size() - TAG_BYTES;
    start(key, iv, data);
    gcm_aes256_decrypt(&key, length, out, body.data());
    std::uint8_t tag[TAG_BYTES];
    gcm_aes256_digest(&key, TAG_BYTES, tag);
    return memeql_sec(tag, body.data() + length, TAG_BYTES) != 0;
}

std::string keyinfo(Channel channel, const Sender &sender) {
    std::string info = "key ";
    info += static_cast<char>(channel);
    info.append(reinterpret_cast<const char *>(sender.id), SENDER_BYTES);
    return info;
}

void senderkey(const Secret &secret, Channel channel, const Sender &sender, gcm_aes256_ctx &key) {
    std::uint8_t raw[KEY_BYTES];
    expand(secret, keyinfo(channel, sender), raw);
    gcm_aes256_set_key(&key, raw);
    std::memset(raw, 0, sizeof raw);
}

// The nonce: four zero bytes and the sequence; each sender's key is its own, so a sequence that
// never repeats keeps every nonce once a key.
void nonce(std::uint64_t sequence, std::uint8_t (&out)[IV_BYTES]) {
    std::memset(out, 0, sizeof out);
    for (std::size_t i = 0; i < 8; ++i) {
        out[IV_BYTES - 1 - i] = static_cast<std::uint8_t>(sequence >> (8 * i));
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

// PBKDF2-HMAC-SHA256, then HKDF-SHA256's extract.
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
    std::uint8_t iv[IV_BYTES];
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
    std::uint8_t iv[IV_BYTES];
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

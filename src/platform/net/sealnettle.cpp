// The sealing's cryptography from Debian's Nettle.
#include <cstring>
#include <nettle/hkdf.h>
#include <nettle/hmac.h>
#include <nettle/memops.h>
#include <nettle/pbkdf2.h>

#include "platform/net/sealcrypto.h"

namespace tavoline::net {

static_assert(SEAL_KEY_BYTES == AES256_KEY_SIZE && SEAL_IV_BYTES == GCM_IV_SIZE &&
              TAG_BYTES == GCM_DIGEST_SIZE && SECRET_BYTES == SHA256_DIGEST_SIZE);

namespace {

const std::uint8_t *bytes(std::string_view text) {
    return reinterpret_cast<const std::uint8_t *>(text.data());
}

// The nonce and the associated data, in one update: GCM takes only the last in a part of a block.
void start(SealKey &key, const std::uint8_t (&iv)[SEAL_IV_BYTES], std::string_view data) {
    gcm_aes256_set_iv(&key, sizeof iv, iv);
    gcm_aes256_update(&key, data.size(), bytes(data));
}

} // namespace

void stretch(std::string_view code, std::string_view salt, unsigned rounds,
             std::string_view extractsalt, Secret &out) {
    std::uint8_t stretched[SECRET_BYTES];
    pbkdf2_hmac_sha256(code.size(), bytes(code), rounds, salt.size(), bytes(salt), sizeof stretched,
                       stretched);
    hmac_sha256_ctx mac{};
    hmac_sha256_set_key(&mac, extractsalt.size(), bytes(extractsalt));
    hkdf_extract(&mac, reinterpret_cast<nettle_hash_update_func *>(hmac_sha256_update),
                 reinterpret_cast<nettle_hash_digest_func *>(hmac_sha256_digest),
                 SHA256_DIGEST_SIZE, sizeof stretched, stretched, out.prk);
    std::memset(stretched, 0, sizeof stretched);
}

void expand(const Secret &secret, std::string_view info, std::span<std::uint8_t> out) {
    hmac_sha256_ctx mac{};
    hmac_sha256_set_key(&mac, SECRET_BYTES, secret.prk);
    hkdf_expand(&mac, reinterpret_cast<nettle_hash_update_func *>(hmac_sha256_update),
                reinterpret_cast<nettle_hash_digest_func *>(hmac_sha256_digest), SHA256_DIGEST_SIZE,
                info.size(), bytes(info), out.size(), out.data());
}

void setkey(SealKey &key, const std::uint8_t (&raw)[SEAL_KEY_BYTES]) {
    gcm_aes256_set_key(&key, raw);
}

void dropkey(SealKey &key) {
    std::memset(&key, 0, sizeof key);
}

void encrypt(SealKey &key, const std::uint8_t (&iv)[SEAL_IV_BYTES], std::string_view data,
             std::span<const std::uint8_t> plain, std::uint8_t *out) {
    start(key, iv, data);
    gcm_aes256_encrypt(&key, plain.size(), out, plain.data());
    gcm_aes256_digest(&key, TAG_BYTES, out + plain.size());
}

bool decrypt(SealKey &key, const std::uint8_t (&iv)[SEAL_IV_BYTES], std::string_view data,
             std::span<const std::uint8_t> body, std::uint8_t *out) {
    const std::size_t length = body.size() - TAG_BYTES;
    start(key, iv, data);
    gcm_aes256_decrypt(&key, length, out, body.data());
    std::uint8_t tag[TAG_BYTES];
    gcm_aes256_digest(&key, TAG_BYTES, tag);
    return memeql_sec(tag, body.data() + length, TAG_BYTES) != 0;
}

} // namespace tavoline::net

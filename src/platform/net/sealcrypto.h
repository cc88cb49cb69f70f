// The cryptography under the sealing (seal.h), one call for each step it takes: the program's from
// Nettle (sealnettle.cpp), the page's from the browser's WebCrypto (web/sealweb.cpp), so that both
// seal and open each other's messages with the same code above them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/net/seal.h"

namespace tavoline::net {

inline constexpr std::size_t SEAL_KEY_BYTES = 32;
inline constexpr std::size_t SEAL_IV_BYTES = 12;

// PBKDF2-HMAC-SHA256 of `code` with `salt` for `rounds`, then HKDF-SHA256's extract of that with
// `extractsalt`: the secret's key.
void stretch(std::string_view code, std::string_view salt, unsigned rounds,
             std::string_view extractsalt, Secret &out);
// HKDF-SHA256's expand of the secret with `info`, as many bytes as `out` holds (at most 255
// blocks of 32).
void expand(const Secret &secret, std::string_view info, std::span<std::uint8_t> out);

// An AES-256-GCM key from its raw bytes, in place of whatever `key` held.
void setkey(SealKey &key, const std::uint8_t (&raw)[SEAL_KEY_BYTES]);
// The key forgotten (the page's key freed; the program's state wiped).
void dropkey(SealKey &key);

// `plain` encrypted under `key` with `iv` and the associated `data`, into `out`: the ciphertext
// and the tag, plain.size() + TAG_BYTES bytes.
void encrypt(SealKey &key, const std::uint8_t (&iv)[SEAL_IV_BYTES], std::string_view data,
             std::span<const std::uint8_t> plain, std::uint8_t *out);
// The reverse: `body` is the ciphertext and the tag; true with the plain text in `out`
// (body.size() - TAG_BYTES bytes) when the tag holds.
bool decrypt(SealKey &key, const std::uint8_t (&iv)[SEAL_IV_BYTES], std::string_view data,
             std::span<const std::uint8_t> body, std::uint8_t *out);

} // namespace tavoline::net

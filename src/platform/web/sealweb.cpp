// The sealing's cryptography from the browser's WebCrypto (crypto.subtle), which answers only
// later (a promise): each call sleeps in the page's event loop until its answer is there, as the
// game's waits do (Asyncify), so that the sealing above it reads as the program's. The keys stay
// in the page's script, by number. crypto.subtle is there only on a page of https, loopback or
// file: the page says so before it uses a relay (hostpage.cpp).
#include <emscripten.h>

#include "platform/net/sealcrypto.h"

// clang-format off
// NOLINTBEGIN
EM_ASYNC_JS(void, crypto_stretch, (const char *code, int codesize, const char *salt, int saltsize,
                                   int rounds, const char *extract, int extractsize,
                                   unsigned char *out), {
    const bytes = (at, n) => HEAPU8.slice(at, at + n);
    const base = await crypto.subtle.importKey('raw', bytes(code, codesize), 'PBKDF2', false,
                                               ['deriveBits']);
    const stretched = await crypto.subtle.deriveBits(
        { name: 'PBKDF2', hash: 'SHA-256', salt: bytes(salt, saltsize), iterations: rounds },
        base, 256);
    const mac = await crypto.subtle.importKey('raw', bytes(extract, extractsize),
                                              { name: 'HMAC', hash: 'SHA-256' }, false, ['sign']);
    HEAPU8.set(new Uint8Array(await crypto.subtle.sign('HMAC', mac, stretched)), out);
});
// HKDF's expand: T(i) = HMAC(key, T(i-1) | info | i), as many as `out` needs.
EM_ASYNC_JS(void, crypto_expand, (const unsigned char *prk, const char *info, int infosize,
                                  unsigned char *out, int outsize), {
    const mac = await crypto.subtle.importKey('raw', HEAPU8.slice(prk, prk + 32),
                                              { name: 'HMAC', hash: 'SHA-256' }, false, ['sign']);
    const label = HEAPU8.slice(info, info + infosize);
    let last = new Uint8Array(0);
    for (let done = 0, i = 1; done < outsize; ++i) {
        const input = new Uint8Array(last.length + label.length + 1);
        input.set(last, 0);
        input.set(label, last.length);
        input[input.length - 1] = i;
        last = new Uint8Array(await crypto.subtle.sign('HMAC', mac, input));
        const take = Math.min(last.length, outsize - done);
        HEAPU8.set(last.subarray(0, take), out + done);
        done += take;
    }
});
EM_ASYNC_JS(int, crypto_setkey, (const unsigned char *raw), {
    const keys = Module.tavolinekeys || (Module.tavolinekeys = { next: 1, of: new Map() });
    const key = await crypto.subtle.importKey('raw', HEAPU8.slice(raw, raw + 32), 'AES-GCM',
                                              false, ['encrypt', 'decrypt']);
    const id = keys.next++;
    keys.of.set(id, key);
    return id;
});
EM_JS(void, crypto_dropkey, (int id), {
    if (Module.tavolinekeys) Module.tavolinekeys.of.delete(id);
});
EM_ASYNC_JS(int, crypto_crypt, (int id, int sealing, const unsigned char *iv, const char *data,
                                int datasize, const unsigned char *from, int fromsize,
                                unsigned char *out), {
    const key = Module.tavolinekeys && Module.tavolinekeys.of.get(id);
    if (!key) return 0;
    const how = { name: 'AES-GCM', iv: HEAPU8.slice(iv, iv + 12),
                  additionalData: HEAPU8.slice(data, data + datasize), tagLength: 128 };
    const input = HEAPU8.slice(from, from + fromsize);
    try {
        const result = sealing ? await crypto.subtle.encrypt(how, key, input)
                               : await crypto.subtle.decrypt(how, key, input);
        HEAPU8.set(new Uint8Array(result), out);
        return 1;
    } catch (e) {
        return 0; // the tag does not hold
    }
});
// NOLINTEND
// clang-format on

namespace tavoline::net {

namespace {

int size(std::size_t n) {
    return static_cast<int>(n);
}

} // namespace

void stretch(std::string_view code, std::string_view salt, unsigned rounds,
             std::string_view extractsalt, Secret &out) {
    crypto_stretch(code.data(), size(code.size()), salt.data(), size(salt.size()),
                   static_cast<int>(rounds), extractsalt.data(), size(extractsalt.size()), out.prk);
}

void expand(const Secret &secret, std::string_view info, std::span<std::uint8_t> out) {
    crypto_expand(secret.prk, info.data(), size(info.size()), out.data(), size(out.size()));
}

void setkey(SealKey &key, const std::uint8_t (&raw)[SEAL_KEY_BYTES]) {
    dropkey(key);
    key = crypto_setkey(raw);
}

void dropkey(SealKey &key) {
    if (key != 0) {
        crypto_dropkey(key);
    }
    key = 0;
}

void encrypt(SealKey &key, const std::uint8_t (&iv)[SEAL_IV_BYTES], std::string_view data,
             std::span<const std::uint8_t> plain, std::uint8_t *out) {
    crypto_crypt(key, 1, iv, data.data(), size(data.size()), plain.data(), size(plain.size()), out);
}

bool decrypt(SealKey &key, const std::uint8_t (&iv)[SEAL_IV_BYTES], std::string_view data,
             std::span<const std::uint8_t> body, std::uint8_t *out) {
    return crypto_crypt(key, 0, iv, data.data(), size(data.size()), body.data(), size(body.size()),
                        out) != 0;
}

} // namespace tavoline::net

#include "platform/terminal/keyboard.h"

#include <cstdlib>

#include "platform/terminal/keydecoder.h"

namespace tavoline::terminal {

namespace {

// How long a lone Esc waits for the rest of a sequence: long enough for a sequence split across
// reads (a slow link), short enough not to be felt.
constexpr int ESCDELAY_DEFAULT_MS = 40;
constexpr int ESCDELAY_MAX_MS = 10000;

struct Keyboard {
    KeyDecoder decoder;
    pc::Clock::time_point pendingsince; // when the incomplete sequence's last byte came
    std::chrono::milliseconds escdelay{ESCDELAY_DEFAULT_MS};
};

Keyboard keyboard;

// Decoded keys go to the machine's buffer as they are; the decoder keeps none for long.
void passkeys() {
    std::uint16_t key = 0;
    while (popkey(keyboard.decoder, key)) {
        pc::pushkey(key);
    }
}

} // namespace

void startkeyboard() {
    if (const char *env = std::getenv("ESCDELAY"); env != nullptr && *env != '\0') {
        char *end = nullptr;
        const long ms = std::strtol(env, &end, 10);
        if (*end == '\0' && ms >= 0) {
            keyboard.escdelay =
                std::chrono::milliseconds(ms > ESCDELAY_MAX_MS ? ESCDELAY_MAX_MS : ms);
        }
    }
}

void takekeys(const unsigned char *bytes, std::size_t length) {
    feedkeybytes(keyboard.decoder, bytes, length);
    keyboard.pendingsince = pc::Clock::now();
    passkeys();
}

pc::Clock::time_point keysdue() {
    return keydecoderwaiting(keyboard.decoder) ? keyboard.pendingsince + keyboard.escdelay
                                               : pc::Clock::time_point::max();
}

void flushkeysifdue(pc::Clock::time_point now) {
    if (keydecoderwaiting(keyboard.decoder) && now >= keysdue()) {
        flushkeydecoder(keyboard.decoder);
        passkeys();
    }
}

} // namespace tavoline::terminal

// Fuzzes the key decoder with any bytes from the terminal. The input is cut into reads; after a
// read the decoder may be flushed, as the platform does when the Esc delay runs out.
// Beyond the sanitizers it checks the promises the machine relies on: every key is whole, a
// character 1..255 or pc::EXTENDED | a scan code, and after a flush nothing is left half-read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/pc/keys.h"
#include "platform/terminal/keydecoder.h"

namespace {

using tavoline::terminal::KeyDecoder;

// Takes every decoded key; each must be of the one form the machine takes.
void drain(KeyDecoder &decoder) {
    std::uint16_t key = 0;
    while (tavoline::terminal::popkey(decoder, key)) {
        const bool character = key >= 1 && key <= 0xFF;
        const bool extended = (key & ~0xFFu) == tavoline::pc::EXTENDED;
        if (!character && !extended) {
            std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    KeyDecoder decoder;
    std::size_t i = 0;
    while (i < size) {
        // A control byte: the length of the next read (1..16) and whether the Esc delay ran
        // out after it.
        const std::uint8_t control = data[i++];
        const std::size_t length = (control & 0x0F) + 1u;
        const bool flush = (control & 0x10) != 0;
        const std::size_t n = length < size - i ? length : size - i;
        tavoline::terminal::feedkeybytes(decoder, data + i, n);
        i += n;
        if (flush) {
            tavoline::terminal::flushkeydecoder(decoder);
            if (tavoline::terminal::keydecoderwaiting(decoder)) {
                std::abort();
            }
        }
        if ((control & 0x20) != 0) {
            drain(decoder);
        }
    }
    tavoline::terminal::flushkeydecoder(decoder);
    drain(decoder);
    return 0;
}

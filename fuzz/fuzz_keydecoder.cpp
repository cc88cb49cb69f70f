// Fuzzes the key decoder with any bytes from the terminal. The input is cut into reads; after a
// read the decoder may be flushed, as the platform does when the Esc delay runs out.
// Beyond the sanitizers it checks the promises the game relies on: an extended key always comes
// whole (0 then a scan code), and after a flush nothing is left half-read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/terminal/keydecoder.h"

namespace {

using tavoline::terminal::KeyDecoder;

// Takes every decoded code; a 0 must be followed at once by its second code.
void drain(KeyDecoder &decoder) {
    std::uint8_t code = 0;
    while (tavoline::terminal::popkeycode(decoder, code)) {
        if (code == 0 && !tavoline::terminal::popkeycode(decoder, code)) {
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

// Turns the bytes a terminal sends into the PC's keys (pc/keys.h): characters of code page 437,
// and keys without a character as pc::EXTENDED | their scan code. A pure state machine with no
// I/O, so that split reads, timeouts and junk can be tested byte by byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

#include "platform/pc/keys.h"

namespace tavoline::terminal {

struct KeyDecoder {
    enum class State : std::uint8_t { ground, escape, csi, ss3, linuxfn, mouse, utf8 };
    State state = State::ground;
    // The sequence being gathered; longer ones are still swallowed whole, only not kept.
    // A UTF-8 character is gathered here too, then read by pc/utf8.h.
    unsigned char seq[16] = {};
    std::size_t seqlen = 0;
    bool seqlong = false;
    int utf8left = 0;               // UTF-8: continuation bytes still to come; mouse: bytes
    std::deque<std::uint16_t> keys; // decoded, waiting to be read, in typing order
};

// Feeds one byte from the terminal.
void feedkeybyte(KeyDecoder &decoder, unsigned char byte);
void feedkeybytes(KeyDecoder &decoder, const unsigned char *bytes, std::size_t n);

// True while a sequence is incomplete: the caller waits the Esc delay for its next byte and, if
// none comes, calls flushkeydecoder.
bool keydecoderwaiting(const KeyDecoder &decoder);

// No byte followed in time: a lone Esc becomes 27, any other incomplete sequence one unknown key
// (pc::SCAN_UNKNOWN).
void flushkeydecoder(KeyDecoder &decoder);

// Takes the next decoded key; false when none is waiting.
bool popkey(KeyDecoder &decoder, std::uint16_t &key);

} // namespace tavoline::terminal

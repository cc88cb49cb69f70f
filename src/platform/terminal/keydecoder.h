// Turns the bytes a terminal sends into the key codes of the DOS console library: characters as
// they are, and keys without a character as 0 followed by their PC scan code. A pure state
// machine with no I/O, so that split reads, timeouts and junk can be tested byte by byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

namespace tavoline::terminal {

// PC scan codes of the extended keys.
inline constexpr std::uint8_t SCAN_F1 = 59; // F1..F10 are 59..68
inline constexpr std::uint8_t SCAN_HOME = 71;
inline constexpr std::uint8_t SCAN_UP = 72;
inline constexpr std::uint8_t SCAN_PGUP = 73;
inline constexpr std::uint8_t SCAN_LEFT = 75;
inline constexpr std::uint8_t SCAN_RIGHT = 77;
inline constexpr std::uint8_t SCAN_END = 79;
inline constexpr std::uint8_t SCAN_DOWN = 80;
inline constexpr std::uint8_t SCAN_PGDN = 81;
inline constexpr std::uint8_t SCAN_INS = 82;
inline constexpr std::uint8_t SCAN_DEL = 83;
inline constexpr std::uint8_t SCAN_F11 = 133;
inline constexpr std::uint8_t SCAN_F12 = 134;
inline constexpr std::uint8_t SCAN_SHIFTTAB = 15;
inline constexpr std::uint8_t SCAN_CTRLAT = 3; // Ctrl+@ (Ctrl+Space), which sends byte 0
// What a sequence the decoder does not know becomes: 0 and this code, which no PC key has, so
// that it matches nothing the game looks for and its bytes never act as keys of their own.
inline constexpr std::uint8_t SCAN_UNKNOWN = 255;

struct KeyDecoder {
    enum class State : std::uint8_t { ground, escape, csi, ss3, linuxfn, mouse, utf8 };
    State state = State::ground;
    // The sequence being gathered; longer ones are still swallowed whole, only not kept.
    unsigned char seq[16] = {};
    std::size_t seqlen = 0;
    bool seqlong = false;
    char32_t codepoint = 0;         // UTF-8: the bits gathered so far
    int utf8left = 0;               // UTF-8: continuation bytes still to come; mouse: bytes
    char32_t utf8min = 0;           // UTF-8: the smallest value of this length (no overlong forms)
    std::deque<std::uint8_t> codes; // decoded, waiting to be read, in typing order
};

// Feeds one byte from the terminal.
void feedkeybyte(KeyDecoder &decoder, unsigned char byte);
void feedkeybytes(KeyDecoder &decoder, const unsigned char *bytes, std::size_t n);

// True while a sequence is incomplete: the caller waits the Esc delay for its next byte and, if
// none comes, calls flushkeydecoder.
bool keydecoderwaiting(const KeyDecoder &decoder);

// No byte followed in time: a lone Esc becomes 27, any other incomplete sequence one unknown key.
void flushkeydecoder(KeyDecoder &decoder);

// Takes the next decoded code; false when none is waiting.
bool popkeycode(KeyDecoder &decoder, std::uint8_t &code);

} // namespace tavoline::terminal

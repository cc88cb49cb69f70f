// The keyboard buffer of the PC's BIOS: a ring of 15 keys between the keyboard and the program.
// Pure, so that its rules can be tested on their own.
#pragma once

#include <cstdint>

namespace tavoline::pc {

inline constexpr int KEYBUFFER_KEYS = 15; // the BIOS buffer: 16 words, one always free

struct KeyBuffer {
    std::uint16_t keys[KEYBUFFER_KEYS] = {};
    int first = 0; // the oldest key
    int count = 0;
    bool secondhalf = false; // the 0 of the first key, an extended one, has been read
};

// Adds a key (a character, or EXTENDED | scan code); false when it was dropped: the buffer is
// full, or the key is the same as the last one waiting (a held key's repeats never pile up).
bool putkey(KeyBuffer &buffer, std::uint16_t key);

bool haskey(const KeyBuffer &buffer);

// The next code as getch gives it: a character, or 0 and then the scan code of an extended key.
// Only with haskey.
std::uint8_t takecode(KeyBuffer &buffer);

} // namespace tavoline::pc

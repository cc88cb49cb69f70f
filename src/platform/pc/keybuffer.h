// The keyboard buffer of the PC's BIOS: a ring of 15 keys between the keyboard and the program.
// Keys come in whole (keys.h); here, and only here, an extended key is split into the two codes
// that getch gives. Pure, so that its rules can be tested on their own.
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

// The same split for one key that waits elsewhere (the headless machine's script): the code
// getch gives next for `key`, where `secondhalf` tells that its 0 has been given. On return
// `secondhalf` is true when the key still has its scan code to give, false when it is done.
std::uint8_t getchcode(std::uint16_t key, bool &secondhalf);

} // namespace tavoline::pc

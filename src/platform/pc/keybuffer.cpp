#include "platform/pc/keybuffer.h"

#include "platform/pc/keys.h"

namespace tavoline::pc {

bool putkey(KeyBuffer &buffer, std::uint16_t key) {
    if (buffer.count == KEYBUFFER_KEYS) {
        return false;
    }
    // The last key counts even while its second half is all that is left of it: a repeat of an
    // arrow whose 0 has just been read is still a repeat.
    if (buffer.count > 0 &&
        buffer.keys[(buffer.first + buffer.count - 1) % KEYBUFFER_KEYS] == key) {
        return false;
    }
    buffer.keys[(buffer.first + buffer.count) % KEYBUFFER_KEYS] = key;
    ++buffer.count;
    return true;
}

bool haskey(const KeyBuffer &buffer) {
    return buffer.count > 0;
}

std::uint8_t takecode(KeyBuffer &buffer) {
    const std::uint8_t code = getchcode(buffer.keys[buffer.first], buffer.secondhalf);
    if (!buffer.secondhalf) {
        buffer.first = (buffer.first + 1) % KEYBUFFER_KEYS;
        --buffer.count;
    }
    return code;
}

std::uint8_t getchcode(std::uint16_t key, bool &secondhalf) {
    if ((key & EXTENDED) != 0 && !secondhalf) {
        secondhalf = true;
        return 0;
    }
    secondhalf = false;
    return static_cast<std::uint8_t>(key & 0xFF);
}

} // namespace tavoline::pc

// A key press on the PC's keyboard turned into the PC's keys (keys.h), for the back ends that
// see a key's place on the keyboard (the window, the browser): characters as typed (code page
// 437), keys without a character as EXTENDED | scan code. A key's place is named by its USB HID
// usage (the keyboard page), the number that SDL's scancodes are and that a browser's
// KeyboardEvent.code names; each back end turns its own events into these and keeps its own.
#pragma once

#include <cstdint>
#include <vector>

namespace tavoline::pc {

// The places on the keyboard that the table knows, by their USB HID usage.
enum class Usage : std::uint16_t {
    a = 4, // the letters a to z are 4 to 29
    b = 5,
    c = 6,
    d = 7,
    e = 8,
    f = 9,
    g = 10,
    h = 11,
    i = 12,
    j = 13,
    k = 14,
    l = 15,
    m = 16,
    n = 17,
    o = 18,
    p = 19,
    q = 20,
    r = 21,
    s = 22,
    t = 23,
    u = 24,
    v = 25,
    w = 26,
    x = 27,
    y = 28,
    z = 29,
    digit1 = 30, // the digits 1 to 9, then 0, are 30 to 39
    digit2 = 31,
    digit3 = 32,
    digit4 = 33,
    digit5 = 34,
    digit6 = 35,
    digit7 = 36,
    digit8 = 37,
    digit9 = 38,
    digit0 = 39,
    enter = 40,
    escape = 41,
    backspace = 42,
    tab = 43,
    space = 44,
    semicolon = 51,
    comma = 54,
    f1 = 58, // F1 to F12 are 58 to 69
    f10 = 67,
    f11 = 68,
    f12 = 69,
    insert = 73,
    home = 74,
    pageup = 75,
    del = 76,
    end = 77,
    pagedown = 78,
    right = 79,
    left = 80,
    down = 81,
    up = 82,
    keypadenter = 88,
    keypad1 = 89, // the keypad's 1 to 9, then 0, are 89 to 98
    keypad2 = 90,
    keypad3 = 91,
    keypad4 = 92,
    keypad6 = 94,
    keypad7 = 95,
    keypad8 = 96,
    keypad9 = 97,
    keypad0 = 98,
    keypadperiod = 99,
    leftshift = 225,
};

// The modifiers held, and the locks on, at a press.
struct Modifiers {
    bool ctrl = false;
    bool alt = false;
    bool shift = false;
    bool capslock = false;
    bool numlock = false;
};

// What one key press (or a held key's repeat) asks for.
struct KeyAction {
    enum class Kind : std::uint8_t {
        none,       // nothing, or the text event that follows gives the character
        key,        // `key` goes into the keyboard buffer
        fullscreen, // F11 or Alt+Enter: full screen on or off
        interrupt,  // Ctrl+C: the game ends at once, as in a terminal
    };
    Kind kind = Kind::none;
    std::uint16_t key = 0;
    // The text that the back end sends for this press right after it is not a key of its own
    // (the key was taken here, by its place or as a control key).
    bool swallowtext = false;
    bool operator==(const KeyAction &) const = default;
};

// A key press: `place` is the key's place, `letter` the letter a to z that the layout makes of
// it (lower case; 0 for anything else). W A S D are taken by place, so that the second player's
// keys lie under the left hand on any layout; and no other place gives those four letters.
KeyAction keydown(Usage place, char letter, Modifiers modifiers);

// The keys of typed text (UTF-8): each character that code page 437 has, in order; others are
// dropped.
std::vector<std::uint16_t> textkeys(const char *utf8);

} // namespace tavoline::pc

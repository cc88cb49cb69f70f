#include "platform/pc/keypress.h"

#include <cstring>

#include "platform/pc/cp437.h"
#include "platform/pc/keys.h"
#include "platform/pc/utf8.h"

namespace tavoline::pc {

namespace {

constexpr std::uint16_t ESC = 27;
constexpr std::uint16_t ENTER = 13;
constexpr std::uint16_t BACKSPACE = 8;
constexpr std::uint16_t TAB = 9;

struct ExtendedKey {
    Usage place;
    std::uint8_t scan;
};

// The keys without a character.
constexpr ExtendedKey EXTENDED_KEYS[] = {
    {Usage::up, SCAN_UP},       {Usage::down, SCAN_DOWN},     {Usage::left, SCAN_LEFT},
    {Usage::right, SCAN_RIGHT}, {Usage::home, SCAN_HOME},     {Usage::end, SCAN_END},
    {Usage::pageup, SCAN_PGUP}, {Usage::pagedown, SCAN_PGDN}, {Usage::insert, SCAN_INS},
    {Usage::del, SCAN_DEL},     {Usage::f12, SCAN_F12},
};

// The numeric keypad with Num Lock off: the keys printed under the digits.
constexpr ExtendedKey KEYPAD_KEYS[] = {
    {Usage::keypad8, SCAN_UP},       {Usage::keypad2, SCAN_DOWN}, {Usage::keypad4, SCAN_LEFT},
    {Usage::keypad6, SCAN_RIGHT},    {Usage::keypad7, SCAN_HOME}, {Usage::keypad1, SCAN_END},
    {Usage::keypad9, SCAN_PGUP},     {Usage::keypad3, SCAN_PGDN}, {Usage::keypad0, SCAN_INS},
    {Usage::keypadperiod, SCAN_DEL},
};

int number(Usage u) {
    return static_cast<int>(u);
}

bool within(Usage u, Usage first, Usage last) {
    return number(u) >= number(first) && number(u) <= number(last);
}

bool ispositionalletter(char letter) {
    return letter == 'w' || letter == 'a' || letter == 's' || letter == 'd';
}

KeyAction key(std::uint16_t code) {
    return {.kind = KeyAction::Kind::key, .key = code, .swallowtext = true};
}

constexpr KeyAction SWALLOW = {.kind = KeyAction::Kind::none, .key = 0, .swallowtext = true};

} // namespace

KeyAction keydown(Usage place, char letter, Modifiers modifiers) {
    const bool ctrl = modifiers.ctrl;
    const bool alt = modifiers.alt;
    const bool shift = modifiers.shift;
    const bool upper = shift != modifiers.capslock;

    if (place == Usage::f11 || (alt && (place == Usage::enter || place == Usage::keypadenter))) {
        return {.kind = KeyAction::Kind::fullscreen, .key = 0, .swallowtext = true};
    }
    for (const ExtendedKey &k : EXTENDED_KEYS) {
        if (k.place == place) {
            return key(extended(k.scan));
        }
    }
    if (within(place, Usage::f1, Usage::f10)) {
        return key(
            extended(static_cast<std::uint8_t>(SCAN_F1 + (number(place) - number(Usage::f1)))));
    }
    if (!modifiers.numlock) {
        for (const ExtendedKey &k : KEYPAD_KEYS) {
            if (k.place == place) {
                return key(extended(k.scan));
            }
        }
    }
    switch (place) {
    case Usage::escape:
        return key(ESC);
    case Usage::enter:
    case Usage::keypadenter:
        return key(ENTER);
    case Usage::backspace:
        return key(BACKSPACE);
    case Usage::tab:
        return key(shift ? extended(SCAN_SHIFTTAB) : TAB);
    default:
        break;
    }

    const bool layoutletter = letter >= 'a' && letter <= 'z';
    const bool letterplace = within(place, Usage::a, Usage::z);
    if (ctrl && !alt) {
        if (letter == 'c') {
            return {.kind = KeyAction::Kind::interrupt, .key = 0, .swallowtext = true};
        }
        if (layoutletter) {
            return key(static_cast<std::uint16_t>(letter - 'a' + 1));
        }
        if (place == Usage::space || place == Usage::digit2) {
            return key(extended(SCAN_CTRLAT));
        }
        return SWALLOW;
    }
    if (alt) {
        if (letterplace) {
            return key(extended(LETTER_SCAN[number(place) - number(Usage::a)]));
        }
        if (within(place, Usage::digit1, Usage::digit0)) {
            return key(extended(
                static_cast<std::uint8_t>(SCAN_ALT1 + (number(place) - number(Usage::digit1)))));
        }
        return SWALLOW;
    }

    // W A S D by place; a layout's w, a, s or d elsewhere types the letter of its place.
    if (letterplace) {
        const char position = static_cast<char>('a' + (number(place) - number(Usage::a)));
        if (ispositionalletter(position) || (layoutletter && ispositionalletter(letter))) {
            return key(static_cast<std::uint16_t>(upper ? position - 'a' + 'A' : position));
        }
    } else if (layoutletter && ispositionalletter(letter)) {
        return SWALLOW;
    }
    return {};
}

std::vector<std::uint16_t> textkeys(const char *utf8) {
    std::vector<std::uint16_t> keys;
    const auto *p = reinterpret_cast<const unsigned char *>(utf8);
    const unsigned char *const end = p + std::strlen(utf8);
    while (p < end) {
        const Utf8Char c = readutf8(p, end);
        p += c.bytes; // a broken character is dropped, and the next byte starts afresh
        if (const int code = c.valid ? unicodetocp437(c.ch) : -1; code > 0) {
            keys.push_back(static_cast<std::uint16_t>(code));
        }
    }
    return keys;
}

} // namespace tavoline::pc

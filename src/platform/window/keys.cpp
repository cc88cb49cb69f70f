#include "platform/window/keys.h"

#include <cstring>

#include "platform/pc/cp437.h"
#include "platform/pc/keys.h"
#include "platform/pc/utf8.h"

namespace tavoline::window {

namespace {

constexpr std::uint16_t ESC = 27;
constexpr std::uint16_t ENTER = 13;
constexpr std::uint16_t BACKSPACE = 8;
constexpr std::uint16_t TAB = 9;

using pc::extended;

struct ExtendedKey {
    SDL_Scancode scancode;
    std::uint8_t scan;
};

// The keys without a character.
constexpr ExtendedKey EXTENDED_KEYS[] = {
    {SDL_SCANCODE_UP, pc::SCAN_UP},       {SDL_SCANCODE_DOWN, pc::SCAN_DOWN},
    {SDL_SCANCODE_LEFT, pc::SCAN_LEFT},   {SDL_SCANCODE_RIGHT, pc::SCAN_RIGHT},
    {SDL_SCANCODE_HOME, pc::SCAN_HOME},   {SDL_SCANCODE_END, pc::SCAN_END},
    {SDL_SCANCODE_PAGEUP, pc::SCAN_PGUP}, {SDL_SCANCODE_PAGEDOWN, pc::SCAN_PGDN},
    {SDL_SCANCODE_INSERT, pc::SCAN_INS},  {SDL_SCANCODE_DELETE, pc::SCAN_DEL},
    {SDL_SCANCODE_F12, pc::SCAN_F12},
};

// The numeric keypad with Num Lock off: the keys printed under the digits.
constexpr ExtendedKey KEYPAD_KEYS[] = {
    {SDL_SCANCODE_KP_8, pc::SCAN_UP},   {SDL_SCANCODE_KP_2, pc::SCAN_DOWN},
    {SDL_SCANCODE_KP_4, pc::SCAN_LEFT}, {SDL_SCANCODE_KP_6, pc::SCAN_RIGHT},
    {SDL_SCANCODE_KP_7, pc::SCAN_HOME}, {SDL_SCANCODE_KP_1, pc::SCAN_END},
    {SDL_SCANCODE_KP_9, pc::SCAN_PGUP}, {SDL_SCANCODE_KP_3, pc::SCAN_PGDN},
    {SDL_SCANCODE_KP_0, pc::SCAN_INS},  {SDL_SCANCODE_KP_PERIOD, pc::SCAN_DEL},
};

bool isletterposition(SDL_Scancode s) {
    return s >= SDL_SCANCODE_A && s <= SDL_SCANCODE_Z;
}

bool (*positional)(char) = nullptr; // the game's seat's, handed in

bool ispositionalletter(char letter) {
    return positional != nullptr && positional(letter);
}

KeyAction key(std::uint16_t code) {
    return {.kind = KeyAction::Kind::key, .key = code, .swallowtext = true};
}

constexpr KeyAction SWALLOW = {.kind = KeyAction::Kind::none, .key = 0, .swallowtext = true};

} // namespace

void positionalletters(bool (*isletter)(char letter)) {
    positional = isletter;
}

KeyAction keydown(SDL_Scancode scancode, SDL_Keycode keycode, std::uint16_t modifiers) {
    const bool ctrl = (modifiers & KMOD_CTRL) != 0;
    const bool alt = (modifiers & KMOD_ALT) != 0;
    const bool shift = (modifiers & KMOD_SHIFT) != 0;
    const bool upper = shift != ((modifiers & KMOD_CAPS) != 0);
    const bool numlock = (modifiers & KMOD_NUM) != 0;

    if (scancode == SDL_SCANCODE_F11 ||
        (alt && (scancode == SDL_SCANCODE_RETURN || scancode == SDL_SCANCODE_KP_ENTER))) {
        return {.kind = KeyAction::Kind::fullscreen, .key = 0, .swallowtext = true};
    }
    for (const ExtendedKey &k : EXTENDED_KEYS) {
        if (k.scancode == scancode) {
            return key(extended(k.scan));
        }
    }
    if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F10) {
        return key(extended(static_cast<std::uint8_t>(pc::SCAN_F1 + (scancode - SDL_SCANCODE_F1))));
    }
    if (!numlock) {
        for (const ExtendedKey &k : KEYPAD_KEYS) {
            if (k.scancode == scancode) {
                return key(extended(k.scan));
            }
        }
    }
    switch (scancode) {
    case SDL_SCANCODE_ESCAPE:
        return key(ESC);
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER:
        return key(ENTER);
    case SDL_SCANCODE_BACKSPACE:
        return key(BACKSPACE);
    case SDL_SCANCODE_TAB:
        return key(shift ? extended(pc::SCAN_SHIFTTAB) : TAB);
    default:
        break;
    }

    const bool layoutletter = keycode >= SDLK_a && keycode <= SDLK_z;
    if (ctrl && !alt) {
        if (keycode == SDLK_c) {
            return {.kind = KeyAction::Kind::interrupt, .key = 0, .swallowtext = true};
        }
        if (layoutletter) {
            return key(static_cast<std::uint16_t>(keycode - SDLK_a + 1));
        }
        if (scancode == SDL_SCANCODE_SPACE || scancode == SDL_SCANCODE_2) {
            return key(extended(pc::SCAN_CTRLAT));
        }
        return SWALLOW;
    }
    if (alt) {
        if (isletterposition(scancode)) {
            return key(extended(pc::LETTER_SCAN[scancode - SDL_SCANCODE_A]));
        }
        if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_0) {
            return key(
                extended(static_cast<std::uint8_t>(pc::SCAN_ALT1 + (scancode - SDL_SCANCODE_1))));
        }
        return SWALLOW;
    }

    // W A S D by position; a layout's w, a, s or d elsewhere types the letter of its position.
    if (isletterposition(scancode)) {
        const char position = static_cast<char>('a' + (scancode - SDL_SCANCODE_A));
        if (ispositionalletter(position) ||
            (layoutletter && ispositionalletter(static_cast<char>(keycode)))) {
            return key(static_cast<std::uint16_t>(upper ? position - 'a' + 'A' : position));
        }
    } else if (layoutletter && ispositionalletter(static_cast<char>(keycode))) {
        return SWALLOW;
    }
    return {};
}

std::vector<std::uint16_t> textkeys(const char *utf8) {
    std::vector<std::uint16_t> keys;
    const auto *p = reinterpret_cast<const unsigned char *>(utf8);
    const unsigned char *const end = p + std::strlen(utf8);
    while (p < end) {
        const pc::Utf8Char c = pc::readutf8(p, end);
        p += c.bytes; // a broken character is dropped, and the next byte starts afresh
        if (const int code = c.valid ? pc::unicodetocp437(c.ch) : -1; code > 0) {
            keys.push_back(static_cast<std::uint16_t>(code));
        }
    }
    return keys;
}

} // namespace tavoline::window

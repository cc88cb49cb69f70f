#include "platform/window/keys.h"

#include "platform/pc/backend.h"
#include "platform/terminal/cp437.h"
#include "platform/terminal/keydecoder.h"

namespace tavoline::window {

namespace {

constexpr std::uint16_t ESC = 27;
constexpr std::uint16_t ENTER = 13;
constexpr std::uint16_t BACKSPACE = 8;
constexpr std::uint16_t TAB = 9;

// The PC scan codes of the letter keys by position (scan code set 1, as the BIOS reports them
// with Alt), indexed from A.
constexpr std::uint8_t LETTER_SCAN[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                          49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
// Alt with a digit key, 1 to 9 and 0, as the BIOS reports it.
constexpr std::uint8_t SCAN_ALT1 = 120;

constexpr std::uint16_t extended(std::uint8_t scan) {
    return pc::EXTENDED | scan;
}

struct ExtendedKey {
    SDL_Scancode scancode;
    std::uint8_t scan;
};

// The keys without a character.
constexpr ExtendedKey EXTENDED_KEYS[] = {
    {SDL_SCANCODE_UP, terminal::SCAN_UP},       {SDL_SCANCODE_DOWN, terminal::SCAN_DOWN},
    {SDL_SCANCODE_LEFT, terminal::SCAN_LEFT},   {SDL_SCANCODE_RIGHT, terminal::SCAN_RIGHT},
    {SDL_SCANCODE_HOME, terminal::SCAN_HOME},   {SDL_SCANCODE_END, terminal::SCAN_END},
    {SDL_SCANCODE_PAGEUP, terminal::SCAN_PGUP}, {SDL_SCANCODE_PAGEDOWN, terminal::SCAN_PGDN},
    {SDL_SCANCODE_INSERT, terminal::SCAN_INS},  {SDL_SCANCODE_DELETE, terminal::SCAN_DEL},
    {SDL_SCANCODE_F12, terminal::SCAN_F12},
};

// The numeric keypad with Num Lock off: the keys printed under the digits.
constexpr ExtendedKey KEYPAD_KEYS[] = {
    {SDL_SCANCODE_KP_8, terminal::SCAN_UP},   {SDL_SCANCODE_KP_2, terminal::SCAN_DOWN},
    {SDL_SCANCODE_KP_4, terminal::SCAN_LEFT}, {SDL_SCANCODE_KP_6, terminal::SCAN_RIGHT},
    {SDL_SCANCODE_KP_7, terminal::SCAN_HOME}, {SDL_SCANCODE_KP_1, terminal::SCAN_END},
    {SDL_SCANCODE_KP_9, terminal::SCAN_PGUP}, {SDL_SCANCODE_KP_3, terminal::SCAN_PGDN},
    {SDL_SCANCODE_KP_0, terminal::SCAN_INS},  {SDL_SCANCODE_KP_PERIOD, terminal::SCAN_DEL},
};

bool isletterposition(SDL_Scancode s) {
    return s >= SDL_SCANCODE_A && s <= SDL_SCANCODE_Z;
}

bool ispositionalletter(char letter) {
    return letter == 'w' || letter == 'a' || letter == 's' || letter == 'd';
}

KeyAction key(std::uint16_t code) {
    return {.kind = KeyAction::Kind::key, .key = code, .swallowtext = true};
}

constexpr KeyAction SWALLOW = {.kind = KeyAction::Kind::none, .key = 0, .swallowtext = true};

} // namespace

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
        return key(
            extended(static_cast<std::uint8_t>(terminal::SCAN_F1 + (scancode - SDL_SCANCODE_F1))));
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
        return key(shift ? extended(terminal::SCAN_SHIFTTAB) : TAB);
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
            return key(extended(terminal::SCAN_CTRLAT));
        }
        return SWALLOW;
    }
    if (alt) {
        if (isletterposition(scancode)) {
            return key(extended(LETTER_SCAN[scancode - SDL_SCANCODE_A]));
        }
        if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_0) {
            return key(
                extended(static_cast<std::uint8_t>(SCAN_ALT1 + (scancode - SDL_SCANCODE_1))));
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
    while (*p != 0) {
        const unsigned char lead = *p++;
        int more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
        if (lead >= 0x80 && lead < 0xC0) {
            continue; // a stray continuation byte
        }
        char32_t ch = more == 0 ? lead : static_cast<char32_t>(lead & (0x3F >> more));
        bool ok = true;
        for (; more > 0; --more) {
            if ((*p & 0xC0) != 0x80) {
                ok = false; // cut short: the next byte starts afresh (a 0 ends the loop)
                break;
            }
            ch = (ch << 6) | (*p++ & 0x3F);
        }
        if (!ok) {
            continue;
        }
        if (const int code = terminal::unicodetocp437(ch); code > 0) {
            keys.push_back(static_cast<std::uint16_t>(code));
        }
    }
    return keys;
}

} // namespace tavoline::window

// SDL's key events turned into the PC's keys (pc/keys.h), the same ones the terminal gives:
// characters as typed (code page 437), keys without a character as pc::EXTENDED | scan code.
// Pure functions over SDL's key values, so that the table can be tested without a window.
#pragma once

#include <SDL.h>
#include <cstdint>
#include <vector>

namespace tavoline::window {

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
    // The text event SDL sends for this press right after it is not a key of its own (the key
    // was taken here, by its position or as a control key).
    bool swallowtext = false;
    bool operator==(const KeyAction &) const = default;
};

// A key press: `scancode` is the key's position, `keycode` what the layout makes of it,
// `modifiers` SDL's KMOD_ bits. W A S D are taken by position, so that the second player's keys
// lie under the left hand on any layout; and no other position gives those four letters.
KeyAction keydown(SDL_Scancode scancode, SDL_Keycode keycode, std::uint16_t modifiers);

// Which lower-case letters are the second player's, taken by position: the game's seat says
// (game/seat.h, handed in by main). Until it is handed in no letter is.
void positionalletters(bool (*isletter)(char letter));

// The keys of typed text (UTF-8, as SDL's text event has it): each character that code page 437
// has, in order; others are dropped.
std::vector<std::uint16_t> textkeys(const char *utf8);

} // namespace tavoline::window

// SDL's key events turned into the PC's keys by the table of key places (pc/keypress.h): SDL's
// scancodes are the USB HID usages that the table is written in.
#pragma once

#include <SDL.h>
#include <cstdint>

#include "platform/pc/keypress.h"

namespace tavoline::window {

// A key press: `scancode` is the key's place, `keycode` what the layout makes of it,
// `modifiers` SDL's KMOD_ bits.
pc::KeyAction keydown(SDL_Scancode scancode, SDL_Keycode keycode, std::uint16_t modifiers);

} // namespace tavoline::window

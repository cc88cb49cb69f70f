#include "platform/window/keys.h"

namespace tavoline::window {

namespace {

// SDL numbers its scancodes as the USB HID usages of the keyboard page.
constexpr bool sameplace(SDL_Scancode scancode, pc::Usage place) {
    return static_cast<int>(scancode) == static_cast<int>(place);
}
static_assert(sameplace(SDL_SCANCODE_A, pc::Usage::a) && sameplace(SDL_SCANCODE_Z, pc::Usage::z));
static_assert(sameplace(SDL_SCANCODE_1, pc::Usage::digit1) &&
              sameplace(SDL_SCANCODE_0, pc::Usage::digit0));
static_assert(sameplace(SDL_SCANCODE_RETURN, pc::Usage::enter) &&
              sameplace(SDL_SCANCODE_SPACE, pc::Usage::space));
static_assert(sameplace(SDL_SCANCODE_F1, pc::Usage::f1) &&
              sameplace(SDL_SCANCODE_F12, pc::Usage::f12));
static_assert(sameplace(SDL_SCANCODE_UP, pc::Usage::up) &&
              sameplace(SDL_SCANCODE_INSERT, pc::Usage::insert));
static_assert(sameplace(SDL_SCANCODE_KP_ENTER, pc::Usage::keypadenter) &&
              sameplace(SDL_SCANCODE_KP_PERIOD, pc::Usage::keypadperiod));

} // namespace

pc::KeyAction keydown(SDL_Scancode scancode, SDL_Keycode keycode, std::uint16_t modifiers) {
    // SDL's keycodes of the letters are the lower-case letters themselves.
    const char letter = keycode >= SDLK_a && keycode <= SDLK_z ? static_cast<char>(keycode) : 0;
    return pc::keydown(static_cast<pc::Usage>(scancode), letter,
                       {.ctrl = (modifiers & KMOD_CTRL) != 0,
                        .alt = (modifiers & KMOD_ALT) != 0,
                        .shift = (modifiers & KMOD_SHIFT) != 0,
                        .capslock = (modifiers & KMOD_CAPS) != 0,
                        .numlock = (modifiers & KMOD_NUM) != 0});
}

} // namespace tavoline::window

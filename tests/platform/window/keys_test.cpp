// SDL's events reach the table of key places as they should: its scancodes as places, its
// keycodes as the layout's letters, its modifier bits (either side's) as the modifiers.
#include "platform/window/keys.h"

#include <gtest/gtest.h>
#include <string>

#include "platform/pc/keys.h"

namespace tavoline::window {
namespace {

using Kind = pc::KeyAction::Kind;

// The name becomes the end of the test's name, so it must be unique and hold only letters, digits
// or underscores. The scancode is the key's place and the keycode the layout's letter; on some
// rows they differ on purpose.
struct Press {
    const char *name;
    SDL_Scancode scancode;
    SDL_Keycode keycode;
    std::uint16_t modifiers;
    pc::KeyAction action;
};

constexpr pc::KeyAction key(std::uint16_t code) {
    return {.kind = Kind::key, .key = code, .swallowtext = true};
}
// The OR is computed as int, hence the cast back to 16 bits.
constexpr pc::KeyAction ext(std::uint16_t scan) {
    return key(static_cast<std::uint16_t>(pc::EXTENDED | scan));
}
// The default action, expected of keypad 8 with Num Lock on; with it off, the same key gives
// ext(72).
constexpr pc::KeyAction TEXT = {};
constexpr pc::KeyAction FULLSCREEN = {.kind = Kind::fullscreen, .key = 0, .swallowtext = true};
constexpr pc::KeyAction INTERRUPT = {.kind = Kind::interrupt, .key = 0, .swallowtext = true};
// No action, yet the text is swallowed: a place without a meaning must not act through its letter.
constexpr pc::KeyAction SWALLOWED = {.kind = Kind::none, .key = 0, .swallowtext = true};

class SdlKeyTest : public ::testing::TestWithParam<Press> {};

TEST_P(SdlKeyTest, ReachesTheTableOfKeyPlaces) {
    const Press &p = GetParam();
    EXPECT_EQ(keydown(p.scancode, p.keycode, p.modifiers), p.action);
}

// With Ctrl the layout's letter decides: q at the place of A gives 17, as Q is the 17th letter,
// where the place would give 1. Without modifiers the place decides: z at the place of W gives
// 'w'. Caps Lock gives 'D' though the keycode stays lower case.
INSTANTIATE_TEST_SUITE_P(
    Keys, SdlKeyTest,
    ::testing::Values(
        Press{"Up", SDL_SCANCODE_UP, SDLK_UP, KMOD_NONE, ext(72)},
        Press{"F10", SDL_SCANCODE_F10, SDLK_F10, KMOD_NONE, ext(68)},
        Press{"KeypadUpWithoutNumLock", SDL_SCANCODE_KP_8, SDLK_KP_8, KMOD_NONE, ext(72)},
        Press{"KeypadDigitWithNumLock", SDL_SCANCODE_KP_8, SDLK_KP_8, KMOD_NUM, TEXT},
        Press{"ShiftTab", SDL_SCANCODE_TAB, SDLK_TAB, KMOD_RSHIFT, ext(15)},
        Press{"CtrlQOnAzerty", SDL_SCANCODE_A, SDLK_q, KMOD_RCTRL, key(17)},
        Press{"CtrlC", SDL_SCANCODE_C, SDLK_c, KMOD_LCTRL, INTERRUPT},
        Press{"AltX", SDL_SCANCODE_X, SDLK_x, KMOD_RALT, ext(45)},
        Press{"AltEnter", SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT, FULLSCREEN},
        Press{"CapsLockD", SDL_SCANCODE_D, SDLK_d, KMOD_CAPS, key('D')},
        Press{"ZOnAzertyIsW", SDL_SCANCODE_W, SDLK_z, KMOD_NONE, key('w')},
        Press{"SOnDvorakIsSemicolon", SDL_SCANCODE_SEMICOLON, SDLK_s, KMOD_NONE, SWALLOWED}),
    [](const auto &p) { return std::string(p.param.name); });

} // namespace
} // namespace tavoline::window

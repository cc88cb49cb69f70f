#include "platform/window/keys.h"

#include <gtest/gtest.h>
#include <string>

#include "game/seat.h"
#include "platform/pc/keys.h"

namespace tavoline::window {
namespace {

// The second player's letters, as main hands them in from the game's seat.
const bool seated = (positionalletters(isruvaletter), true);

using Kind = KeyAction::Kind;

struct Press {
    const char *name;
    SDL_Scancode scancode;
    SDL_Keycode keycode;
    std::uint16_t modifiers;
    KeyAction action;
};

constexpr KeyAction key(std::uint16_t code) {
    return {.kind = Kind::key, .key = code, .swallowtext = true};
}
constexpr KeyAction ext(std::uint16_t scan) {
    return key(static_cast<std::uint16_t>(pc::EXTENDED | scan));
}
constexpr KeyAction TEXT = {};
constexpr KeyAction FULLSCREEN = {.kind = Kind::fullscreen, .key = 0, .swallowtext = true};
constexpr KeyAction INTERRUPT = {.kind = Kind::interrupt, .key = 0, .swallowtext = true};
constexpr KeyAction SWALLOWED = {.kind = Kind::none, .key = 0, .swallowtext = true};

class KeyDownTest : public ::testing::TestWithParam<Press> {};

TEST_P(KeyDownTest, GivesTheDosKey) {
    const Press &p = GetParam();
    EXPECT_EQ(keydown(p.scancode, p.keycode, p.modifiers), p.action);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, KeyDownTest,
    ::testing::Values(
        // The arrows and the other keys without a character: 0 and the PC's scan code.
        Press{"Up", SDL_SCANCODE_UP, SDLK_UP, KMOD_NONE, ext(72)},
        Press{"Down", SDL_SCANCODE_DOWN, SDLK_DOWN, KMOD_NONE, ext(80)},
        Press{"Left", SDL_SCANCODE_LEFT, SDLK_LEFT, KMOD_NONE, ext(75)},
        Press{"Right", SDL_SCANCODE_RIGHT, SDLK_RIGHT, KMOD_SHIFT, ext(77)},
        Press{"Home", SDL_SCANCODE_HOME, SDLK_HOME, KMOD_NONE, ext(71)},
        Press{"PageDown", SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN, KMOD_NONE, ext(81)},
        Press{"Delete", SDL_SCANCODE_DELETE, SDLK_DELETE, KMOD_NONE, ext(83)},
        Press{"F1", SDL_SCANCODE_F1, SDLK_F1, KMOD_NONE, ext(59)},
        Press{"F10", SDL_SCANCODE_F10, SDLK_F10, KMOD_NONE, ext(68)},
        Press{"F12", SDL_SCANCODE_F12, SDLK_F12, KMOD_NONE, ext(134)},
        Press{"ShiftTab", SDL_SCANCODE_TAB, SDLK_TAB, KMOD_LSHIFT, ext(15)},
        Press{"KeypadUpWithoutNumLock", SDL_SCANCODE_KP_8, SDLK_KP_8, KMOD_NONE, ext(72)},
        Press{"KeypadDigitWithNumLock", SDL_SCANCODE_KP_8, SDLK_KP_8, KMOD_NUM, TEXT},
        // Control characters.
        Press{"Escape", SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, KMOD_NONE, key(27)},
        Press{"Enter", SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_NONE, key(13)},
        Press{"KeypadEnter", SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, KMOD_NUM, key(13)},
        Press{"Backspace", SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, KMOD_NONE, key(8)},
        Press{"Tab", SDL_SCANCODE_TAB, SDLK_TAB, KMOD_NONE, key(9)},
        Press{"CtrlA", SDL_SCANCODE_A, SDLK_a, KMOD_LCTRL, key(1)},
        Press{"CtrlQOnAzerty", SDL_SCANCODE_A, SDLK_q, KMOD_RCTRL, key(17)},
        Press{"CtrlSpace", SDL_SCANCODE_SPACE, SDLK_SPACE, KMOD_LCTRL, ext(3)},
        Press{"CtrlC", SDL_SCANCODE_C, SDLK_c, KMOD_LCTRL, INTERRUPT},
        Press{"AltX", SDL_SCANCODE_X, SDLK_x, KMOD_LALT, ext(45)},
        Press{"Alt1", SDL_SCANCODE_1, SDLK_1, KMOD_LALT, ext(120)},
        Press{"AltComma", SDL_SCANCODE_COMMA, SDLK_COMMA, KMOD_LALT, SWALLOWED},
        // The window's own keys.
        Press{"F11", SDL_SCANCODE_F11, SDLK_F11, KMOD_NONE, FULLSCREEN},
        Press{"AltEnter", SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT, FULLSCREEN},
        // Characters come as typed, from the text event.
        Press{"Y", SDL_SCANCODE_Y, SDLK_y, KMOD_NONE, TEXT},
        Press{"YOnQwertz", SDL_SCANCODE_Z, SDLK_y, KMOD_NONE, TEXT},
        Press{"Space", SDL_SCANCODE_SPACE, SDLK_SPACE, KMOD_NONE, TEXT},
        Press{"ShiftP", SDL_SCANCODE_P, SDLK_p, KMOD_LSHIFT, TEXT},
        Press{"Digit", SDL_SCANCODE_5, SDLK_5, KMOD_NONE, TEXT},
        // W A S D by position, whatever the layout prints on them.
        Press{"W", SDL_SCANCODE_W, SDLK_w, KMOD_NONE, key('w')},
        Press{"ShiftW", SDL_SCANCODE_W, SDLK_w, KMOD_LSHIFT, key('W')},
        Press{"CapsLockD", SDL_SCANCODE_D, SDLK_d, KMOD_CAPS, key('D')},
        Press{"ZOnAzertyIsW", SDL_SCANCODE_W, SDLK_z, KMOD_NONE, key('w')},
        Press{"QOnAzertyIsA", SDL_SCANCODE_A, SDLK_q, KMOD_NONE, key('a')},
        Press{"OOnDvorakIsS", SDL_SCANCODE_S, SDLK_o, KMOD_NONE, key('s')},
        // ... and no other position gives those four letters.
        Press{"AOnAzertyIsQ", SDL_SCANCODE_Q, SDLK_a, KMOD_NONE, key('q')},
        Press{"WOnAzertyIsZ", SDL_SCANCODE_Z, SDLK_w, KMOD_NONE, key('z')},
        Press{"AOnDvorakIsA", SDL_SCANCODE_A, SDLK_a, KMOD_NONE, key('a')},
        Press{"SOnDvorakIsSemicolon", SDL_SCANCODE_SEMICOLON, SDLK_s, KMOD_NONE, SWALLOWED},
        Press{"ShiftAlone", SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT, TEXT}),
    [](const auto &p) { return std::string(p.param.name); });

struct Text {
    const char *name;
    const char *utf8;
    std::vector<std::uint16_t> keys;
};

class TextKeysTest : public ::testing::TestWithParam<Text> {};

TEST_P(TextKeysTest, AreTheCodePageCharacters) {
    EXPECT_EQ(textkeys(GetParam().utf8), GetParam().keys);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, TextKeysTest,
    ::testing::Values(Text{"Ascii", "y", {'y'}}, Text{"Space", " ", {' '}},
                      Text{"TwoAtOnce", "ab", {'a', 'b'}}, Text{"Accented", "\xC3\xA9", {130}}, // é
                      Text{"Block", "\xE2\x96\x88", {219}},         // █
                      Text{"NotInTheCodePage", "\xE2\x82\xAC", {}}, // €
                      Text{"CutShort", "\xC3", {}}, Text{"CutShortThenAscii", "\xE2\x96z", {'z'}},
                      Text{"StrayContinuation", "\x80x", {'x'}}, Text{"Empty", "", {}}),
    [](const auto &p) { return std::string(p.param.name); });

} // namespace
} // namespace tavoline::window

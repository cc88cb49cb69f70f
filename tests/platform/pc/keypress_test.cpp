#include "platform/pc/keypress.h"

#include <gtest/gtest.h>
#include <string>

#include "game/seat.h"
#include "platform/pc/keys.h"

namespace tavoline::pc {
namespace {

// The second player's letters, as main hands them in from the game's seat.
const bool seated = (positionalletters(isruvaletter), true);

using Kind = KeyAction::Kind;

struct Press {
    const char *name;
    Usage place;
    char letter; // what the layout makes of it, 0 for anything but a letter
    Modifiers modifiers;
    KeyAction action;
};

constexpr KeyAction key(std::uint16_t code) {
    return {.kind = Kind::key, .key = code, .swallowtext = true};
}
constexpr KeyAction ext(std::uint16_t scan) {
    return key(static_cast<std::uint16_t>(EXTENDED | scan));
}
constexpr KeyAction TEXT = {};
constexpr Modifiers NONE = {};
constexpr Modifiers SHIFT = {.shift = true};
constexpr Modifiers CTRL = {.ctrl = true};
constexpr Modifiers ALT = {.alt = true};
constexpr Modifiers CAPSLOCK = {.capslock = true};
constexpr Modifiers NUMLOCK = {.numlock = true};
constexpr KeyAction FULLSCREEN = {.kind = Kind::fullscreen, .key = 0, .swallowtext = true};
constexpr KeyAction INTERRUPT = {.kind = Kind::interrupt, .key = 0, .swallowtext = true};
constexpr KeyAction SWALLOWED = {.kind = Kind::none, .key = 0, .swallowtext = true};

// A key's place as SDL's scancodes and a browser's KeyboardEvent.code name it, and the letter
// that the layout makes of it.
class KeyDownTest : public ::testing::TestWithParam<Press> {};

TEST_P(KeyDownTest, GivesTheDosKey) {
    const Press &p = GetParam();
    EXPECT_EQ(keydown(p.place, p.letter, p.modifiers), p.action);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, KeyDownTest,
    ::testing::Values(
        // The arrows and the other keys without a character: 0 and the PC's scan code.
        Press{"Up", Usage::up, 0, NONE, ext(72)}, Press{"Down", Usage::down, 0, NONE, ext(80)},
        Press{"Left", Usage::left, 0, NONE, ext(75)},
        Press{"Right", Usage::right, 0, SHIFT, ext(77)},
        Press{"Home", Usage::home, 0, NONE, ext(71)},
        Press{"PageDown", Usage::pagedown, 0, NONE, ext(81)},
        Press{"Delete", Usage::del, 0, NONE, ext(83)}, Press{"F1", Usage::f1, 0, NONE, ext(59)},
        Press{"F10", Usage::f10, 0, NONE, ext(68)}, Press{"F12", Usage::f12, 0, NONE, ext(134)},
        Press{"ShiftTab", Usage::tab, 0, SHIFT, ext(15)},
        Press{"KeypadUpWithoutNumLock", Usage::keypad8, 0, NONE, ext(72)},
        Press{"KeypadDigitWithNumLock", Usage::keypad8, 0, NUMLOCK, TEXT},
        // Control characters.
        Press{"Escape", Usage::escape, 0, NONE, key(27)},
        Press{"Enter", Usage::enter, 0, NONE, key(13)},
        Press{"KeypadEnter", Usage::keypadenter, 0, NUMLOCK, key(13)},
        Press{"Backspace", Usage::backspace, 0, NONE, key(8)},
        Press{"Tab", Usage::tab, 0, NONE, key(9)}, Press{"CtrlA", Usage::a, 'a', CTRL, key(1)},
        Press{"CtrlQOnAzerty", Usage::a, 'q', CTRL, key(17)},
        Press{"CtrlSpace", Usage::space, 0, CTRL, ext(3)},
        Press{"CtrlC", Usage::c, 'c', CTRL, INTERRUPT}, Press{"AltX", Usage::x, 'x', ALT, ext(45)},
        Press{"Alt1", Usage::digit1, 0, ALT, ext(120)},
        Press{"AltComma", Usage::comma, 0, ALT, SWALLOWED},
        // The keys of the back end itself.
        Press{"F11", Usage::f11, 0, NONE, FULLSCREEN},
        Press{"AltEnter", Usage::enter, 0, ALT, FULLSCREEN},
        // Characters come as typed, from the text event.
        Press{"Y", Usage::y, 'y', NONE, TEXT}, Press{"YOnQwertz", Usage::z, 'y', NONE, TEXT},
        Press{"Space", Usage::space, 0, NONE, TEXT}, Press{"ShiftP", Usage::p, 'p', SHIFT, TEXT},
        Press{"Digit", Usage::digit5, 0, NONE, TEXT},
        // W A S D by position, whatever the layout prints on them.
        Press{"W", Usage::w, 'w', NONE, key('w')}, Press{"ShiftW", Usage::w, 'w', SHIFT, key('W')},
        Press{"CapsLockD", Usage::d, 'd', CAPSLOCK, key('D')},
        Press{"ZOnAzertyIsW", Usage::w, 'z', NONE, key('w')},
        Press{"QOnAzertyIsA", Usage::a, 'q', NONE, key('a')},
        Press{"OOnDvorakIsS", Usage::s, 'o', NONE, key('s')},
        // ... and no other position gives those four letters.
        Press{"AOnAzertyIsQ", Usage::q, 'a', NONE, key('q')},
        Press{"WOnAzertyIsZ", Usage::z, 'w', NONE, key('z')},
        Press{"AOnDvorakIsA", Usage::a, 'a', NONE, key('a')},
        Press{"SOnDvorakIsSemicolon", Usage::semicolon, 's', NONE, SWALLOWED},
        Press{"ShiftAlone", Usage::leftshift, 0, SHIFT, TEXT}),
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

// The accented one is é, the block █, the one not in the code page €, in UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Texts, TextKeysTest,
    ::testing::Values(Text{"Ascii", "y", {'y'}}, Text{"Space", " ", {' '}},
                      Text{"TwoAtOnce", "ab", {'a', 'b'}}, Text{"Accented", "\xC3\xA9", {130}},
                      Text{"Block", "\xE2\x96\x88", {219}},
                      Text{"NotInTheCodePage", "\xE2\x82\xAC", {}}, Text{"CutShort", "\xC3", {}},
                      Text{"CutShortThenAscii", "\xE2\x96z", {'z'}},
                      Text{"StrayContinuation", "\x80x", {'x'}}, Text{"Empty", "", {}}),
    [](const auto &p) { return std::string(p.param.name); });

} // namespace
} // namespace tavoline::pc

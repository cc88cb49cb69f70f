// The browser's names of the keys' places, as the key table's USB HID usages.
#include <gtest/gtest.h>

#include "platform/web/places.h"

namespace tavoline::web {
namespace {

TEST(KeyPlaces, NamesTurnIntoTheUsagesOfTheKeyTable) {
    const std::pair<const char *, int> cases[] = {
        {"KeyA", 4},
        {"KeyW", 26},
        {"KeyZ", 29},
        {"Digit1", 30},
        {"Digit9", 38},
        {"Digit0", 39},
        {"Enter", 40},
        {"Escape", 41},
        {"Space", 44},
        {"F1", 58},
        {"F11", 68},
        {"F12", 69},
        {"ArrowRight", 79},
        {"ArrowLeft", 80},
        {"ArrowDown", 81},
        {"ArrowUp", 82},
        {"Numpad1", 89},
        {"Numpad8", 96},
        {"Numpad0", 98},
        {"NumpadDecimal", 99},
        {"NumpadEnter", 88},
        {"Home", 74},
        {"PageDown", 78},
        // Unknown places, and names that only look like known ones.
        {"", 0},
        {"Key", 0},
        {"Keya", 0},
        {"KeyAB", 0},
        {"F0", 0},
        {"F13", 0},
        {"Digit10", 0},
        {"Numpad", 0},
        {"IntlBackslash", 0},
        {"arrowup", 0},
    };
    for (const auto &[code, usage] : cases) {
        EXPECT_EQ(static_cast<int>(placeof(code)), usage) << code;
    }
}

} // namespace
} // namespace tavoline::web

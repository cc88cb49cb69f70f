#include "platform/web/places.h"

#include <cstdint>

namespace tavoline::web {

namespace {

struct Place {
    std::string_view code;
    std::uint16_t usage;
};

// The places that are no letter, digit or function key, by their HID usage.
constexpr Place PLACES[] = {
    {"Enter", 40},        {"Escape", 41},    {"Backspace", 42},   {"Tab", 43},
    {"Space", 44},        {"Minus", 45},     {"Equal", 46},       {"BracketLeft", 47},
    {"BracketRight", 48}, {"Backslash", 49}, {"Semicolon", 51},   {"Quote", 52},
    {"Backquote", 53},    {"Comma", 54},     {"Period", 55},      {"Slash", 56},
    {"Insert", 73},       {"Home", 74},      {"PageUp", 75},      {"Delete", 76},
    {"End", 77},          {"PageDown", 78},  {"ArrowRight", 79},  {"ArrowLeft", 80},
    {"ArrowDown", 81},    {"ArrowUp", 82},   {"NumpadEnter", 88}, {"NumpadDecimal", 99},
    {"ShiftLeft", 225},
};

bool startswith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// The number after `prefix` in `code`, from 0 to `most`; -1 when there is none.
int numberafter(std::string_view code, std::string_view prefix, int most) {
    if (!startswith(code, prefix) || code.size() == prefix.size() ||
        code.size() > prefix.size() + 2) {
        return -1;
    }
    int n = 0;
    for (const char c : code.substr(prefix.size())) {
        if (c < '0' || c > '9') {
            return -1;
        }
        n = n * 10 + (c - '0');
    }
    return n <= most ? n : -1;
}

pc::Usage usage(int n) {
    return static_cast<pc::Usage>(n);
}

} // namespace

pc::Usage placeof(std::string_view code) {
    if (code.size() == 4 && startswith(code, "Key") && code[3] >= 'A' && code[3] <= 'Z') {
        return usage(static_cast<int>(pc::Usage::a) + (code[3] - 'A'));
    }
    if (const int digit = numberafter(code, "Digit", 9); digit >= 0) {
        // 1 to 9, then 0.
        return usage(static_cast<int>(pc::Usage::digit1) + (digit == 0 ? 9 : digit - 1));
    }
    if (const int digit = numberafter(code, "Numpad", 9); digit >= 0) {
        return usage(static_cast<int>(pc::Usage::keypad1) + (digit == 0 ? 9 : digit - 1));
    }
    if (const int f = numberafter(code, "F", 12); f >= 1) {
        return usage(static_cast<int>(pc::Usage::f1) + f - 1);
    }
    for (const Place &place : PLACES) {
        if (place.code == code) {
            return usage(place.usage);
        }
    }
    return usage(0);
}

} // namespace tavoline::web

#include "platform/pc/utf8.h"

namespace tavoline::pc {

namespace {

constexpr char32_t MAX_CHAR = 0x10FFFF;
constexpr char32_t SURROGATE_FIRST = 0xD800;
constexpr char32_t SURROGATE_LAST = 0xDFFF;
// The smallest character of each length: anything less is an overlong form.
constexpr char32_t SMALLEST[5] = {0, 0, 0x80, 0x800, 0x10000};

bool continuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

} // namespace

std::string utf8(char32_t ch) {
    std::string out;
    if (ch < 0x80) {
        out += static_cast<char>(ch);
    } else if (ch < 0x800) {
        out += static_cast<char>(0xC0 | (ch >> 6));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    } else if (ch < 0x10000) {
        out += static_cast<char>(0xE0 | (ch >> 12));
        out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (ch >> 18));
        out += static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    }
    return out;
}

int utf8length(unsigned char lead) {
    if (lead < 0x80) {
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        return 4;
    }
    return 0;
}

Utf8Char readutf8(const unsigned char *p, const unsigned char *end) {
    const int length = utf8length(*p);
    if (length == 0) {
        return {0, 1, false};
    }
    if (length == 1) {
        return {*p, 1, true};
    }
    // The lead's own bits: 5, 4 or 3 of them.
    char32_t ch = *p & (0x7Fu >> length);
    for (int i = 1; i < length; ++i) {
        if (p + i >= end || !continuation(p[i])) {
            return {0, static_cast<std::size_t>(i), false};
        }
        ch = (ch << 6) | (p[i] & 0x3Fu);
    }
    const bool valid = ch >= SMALLEST[length] && ch <= MAX_CHAR &&
                       !(ch >= SURROGATE_FIRST && ch <= SURROGATE_LAST);
    return {valid ? ch : 0, static_cast<std::size_t>(length), valid};
}

} // namespace tavoline::pc

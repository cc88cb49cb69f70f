// UTF-8, in which today's machines carry the characters of code page 437: what a terminal is
// sent and sends, SDL's typed text, the Unicode tables of the console's fonts. Written here, small,
// because the C++ library's converters are deprecated and tell nothing of where a broken
// character ends; every reader of UTF-8 in the program uses this one.
#pragma once

#include <cstddef>
#include <string>

namespace tavoline::pc {

// `ch` (at most U+10FFFF) in UTF-8.
std::string utf8(char32_t ch);

// The length in bytes of the character that `lead` begins: 1 to 4, or 0 for a byte that begins
// none (a continuation byte, or one that UTF-8 never uses: C0, C1, F5 to FF).
int utf8length(unsigned char lead);

// One character read from UTF-8.
struct Utf8Char {
    char32_t ch = 0;
    std::size_t bytes = 0; // taken from the input, at least 1
    bool valid = false;
};

// Reads the character at the start of [p, end), which is not empty. A broken one is not valid:
// a byte that begins none is taken alone; a character cut short (by the end, or by a byte that
// is no continuation) is taken up to there, so that the next byte starts afresh; an overlong
// form, a surrogate or a value above U+10FFFF is taken whole.
Utf8Char readutf8(const unsigned char *p, const unsigned char *end);

} // namespace tavoline::pc

// Code page 437, the PC's character set, and Unicode: the cells hold code page 437 bytes, the
// terminal draws Unicode, and typed characters come in as Unicode.
#pragma once

#include <string>

namespace tavoline::terminal {

// The character the PC shows for code `code` (0 shows as a blank, as on the PC).
char32_t cp437tounicode(unsigned char code);

// `ch` in UTF-8, as a terminal takes it (code page 437 has nothing beyond the first plane).
std::string utf8(char32_t ch);

// The code page 437 code that shows `ch`, or -1 when the code page has no such character.
// ASCII maps to itself; control characters have no code page glyph here.
int unicodetocp437(char32_t ch);

} // namespace tavoline::terminal

// Code page 437, the PC's character set, and Unicode: the cells hold code page 437 bytes, the
// terminal and the window's font name their glyphs in Unicode, and typed characters come in as
// Unicode.
#pragma once

namespace tavoline::pc {

// The character the PC shows for code `code` (0 shows as a blank, as on the PC).
char32_t cp437tounicode(unsigned char code);

// The code page 437 code that shows `ch`, or -1 when the code page has no such character.
// ASCII maps to itself; control characters have no code page glyph here.
int unicodetocp437(char32_t ch);

} // namespace tavoline::pc

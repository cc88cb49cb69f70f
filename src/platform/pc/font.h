// The character generator of the text mode: a bitmap code page 437 font, 8 dots by 16 lines as
// in the VGA's 720x400 text mode, taken from the bytes of a PC screen font (PSF1 or PSF2). Pure:
// where the bytes come from (a file read at run time, gzipped or not, in fontfile.h; or the
// font built into the program) is not its business.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace tavoline::pc {

inline constexpr int GLYPH_WIDTH_DOTS = 8;
inline constexpr int GLYPH_HEIGHT_LINES = 16;

struct Font {
    // One byte per line, the leftmost dot in the top bit, indexed by code page 437 code.
    std::array<std::array<std::uint8_t, GLYPH_HEIGHT_LINES>, 256> glyphs{};
};

// Reads a font from the bytes of a PSF1 or PSF2 file (already unpacked). The glyph for each code
// is the one the font's Unicode table gives the code's character, or else the glyph with the
// code's number. False, with `why`, for anything but an 8x16 font of at least 256 glyphs, and for
// a damaged file.
bool parsefont(const unsigned char *bytes, std::size_t size, Font &font, std::string &why);

} // namespace tavoline::pc

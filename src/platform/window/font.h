// The character generator of the window: a bitmap code page 437 font, 8 dots by 16 lines as in
// the VGA's 720x400 text mode, read at run time from a PC screen font (PSF1 or PSF2, gzipped or
// not) that a Debian package installs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace tavoline::window {

inline constexpr int GLYPH_WIDTH_DOTS = 8;
inline constexpr int GLYPH_HEIGHT_LINES = 16;

struct Font {
    // One byte per line, the leftmost dot in the top bit, indexed by code page 437 code.
    std::array<std::array<std::uint8_t, GLYPH_HEIGHT_LINES>, 256> glyphs{};
};

// The fonts tried in turn, the closest to the old text mode first. The first is the VGA's own
// character generator as read from the adapter's ROM, shipped by Debian's console-data (GPL-2).
extern const char *const FONT_PATHS[];
extern const std::size_t FONT_PATH_COUNT;

// The package that installs the first font, named in the message when none is found.
inline constexpr const char *FONT_PACKAGE = "console-data";

// Reads a font from the bytes of a PSF1 or PSF2 file (already unpacked). The glyph for each code
// is the one the font's Unicode table gives the code's character, or else the glyph with the
// code's number. False, with `why`, for anything but an 8x16 font of at least 256 glyphs, and for
// a damaged file.
bool parsefont(const unsigned char *bytes, std::size_t size, Font &font, std::string &why);

// Reads the font file at `path`, gzipped or not: a regular file only, or a symbolic link to one;
// a FIFO or a device is refused without waiting on it. False with `why`, which names the file and
// says what is wrong with it (it does not exist, is not a regular file, is not a PSF font, has
// damaged gzip data...).
bool loadfont(const char *path, Font &font, std::string &why);

// Loads the first of `paths` that reads. False with `why` when none does: what is wrong with the
// first font that is there, or, when none is, the package that installs one.
bool loadfirstfont(const char *const *paths, std::size_t count, Font &font, std::string &why);

// The same over FONT_PATHS.
bool loadsystemfont(Font &font, std::string &why);

} // namespace tavoline::window

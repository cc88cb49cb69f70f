// The font read at run time from a PC screen font file that a Debian package installs, gzipped
// or not (zlib, loaded by name when a font is read). The bytes are taken apart by font.h.
#pragma once

#include <cstddef>
#include <string>

#include "platform/pc/font.h"

namespace tavoline::pc {

// The fonts tried in turn, the closest to the old text mode first. The first is the VGA's own
// character generator as read from the adapter's ROM, shipped by Debian's console-data (GPL-2).
extern const char *const FONT_PATHS[];
extern const std::size_t FONT_PATH_COUNT;

// The package that installs the first font, named in the message when none is found.
inline constexpr const char *FONT_PACKAGE = "console-data";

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

} // namespace tavoline::pc

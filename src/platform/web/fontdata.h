// The VGA's own font (console-data's default8x16, GPL-2), built into the page when it is built:
// the bytes of the PSF file, unpacked (fontdata.cmake writes them out).
#pragma once

#include <cstddef>

namespace tavoline::web {

extern const unsigned char FONT_BYTES[];
extern const std::size_t FONT_SIZE;

} // namespace tavoline::web

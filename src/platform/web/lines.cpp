#include "platform/web/lines.h"

#include <cstddef>

#include "platform/platform.h"

namespace tavoline::web {

namespace {

constexpr unsigned char LINE_ATTRIBUTE = 0x07; // the shell's light grey on black

} // namespace

void putline(int row, const std::string &text) {
    unsigned char *const cells = cellmemory(VIDSEG_COLOR);
    for (int col = 0; col < SCREEN_COLS; ++col) {
        const auto c = static_cast<std::size_t>(col);
        const std::size_t at = static_cast<std::size_t>(2 * ((row - 1) * SCREEN_COLS + col));
        cells[at] = static_cast<unsigned char>(c < text.size() ? text[c] : ' ');
        cells[at + 1] = LINE_ATTRIBUTE;
    }
}

void clearlines() {
    for (int row = 1; row <= SCREEN_ROWS; ++row) {
        putline(row, "");
    }
}

} // namespace tavoline::web

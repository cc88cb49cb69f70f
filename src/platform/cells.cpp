// The console library's rectangle copies, shared by both platforms: they work on the same cell
// memory that the game draws into.
#include "platform/platform.h"

namespace tavoline {

namespace {

// The active page: findcard picks the segment, but gettext and puttext see the cells the game
// draws, so both read the memory behind the segment that the BIOS word selects.
unsigned char *activecells() {
    return cellmemory(biosword_crtport() == CRTPORT_MONO ? VIDSEG_MONO : VIDSEG_COLOR);
}

bool inside(int left, int top, int right, int bottom) {
    return left >= 1 && top >= 1 && right <= SCREEN_COLS && bottom <= SCREEN_ROWS &&
           left <= right && top <= bottom;
}

} // namespace

int gettext(int left, int top, int right, int bottom, void *buf) {
    if (!inside(left, top, right, bottom)) {
        return 0;
    }
    unsigned char *const cells = activecells();
    auto *out = static_cast<unsigned char *>(buf);
    for (int r = top - 1; r < bottom; ++r) {
        for (int c = left - 1; c < right; ++c) {
            for (int b = 0; b < 2; ++b) {
                *out++ = cells[r * SCREEN_COLS * 2 + c * 2 + b];
            }
        }
    }
    return 1;
}

int puttext(int left, int top, int right, int bottom, const void *buf) {
    if (!inside(left, top, right, bottom)) {
        return 0;
    }
    unsigned char *const cells = activecells();
    const auto *in = static_cast<const unsigned char *>(buf);
    for (int r = top - 1; r < bottom; ++r) {
        for (int c = left - 1; c < right; ++c) {
            for (int b = 0; b < 2; ++b) {
                cells[r * SCREEN_COLS * 2 + c * 2 + b] = *in++;
            }
        }
    }
    return 1;
}

} // namespace tavoline

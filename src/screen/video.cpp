#include "screen/video.h"

namespace tavoline {

unsigned char *pvidseg = nullptr;
std::int16_t gcolor = 0;

namespace {

void storebyte(int offset, unsigned char value) {
    pvidseg[offset] = value;
}

unsigned char loadbyte(int offset) {
    return pvidseg[offset];
}

int celloffset(int c, int r) {
    return r * SCREEN_COLS * 2 + c * 2;
}

} // namespace

void findcard() {
    pvidseg = cellmemory(biosword_crtport() == CRTPORT_MONO ? VIDSEG_MONO : VIDSEG_COLOR);
}

void settextcolor(int bkgnd, int foregnd) {
    gcolor = static_cast<std::int16_t>((bkgnd << 4) | foregnd);
}

void gettextcolor(int c, int r, int *bg, int *fg) {
    const unsigned char attr = loadbyte(celloffset(c, r) + 1);
    *fg = attr & 0x0F;
    *bg = (attr >> 4) & 0x0F;
}

void farmemset(unsigned char *dest, int c, unsigned int n) {
    // The word is a little-endian cell: the low byte first in memory. Stored a byte at a time so
    // that the byte array is never accessed through another type.
    const auto low = static_cast<unsigned char>(c & 0xFF);
    const auto high = static_cast<unsigned char>((c >> 8) & 0xFF);
    for (unsigned int i = 0; i < n; ++i) {
        dest[2 * i] = low;
        dest[2 * i + 1] = high;
    }
}

void dispchar(char ch, int c, int r) {
    const int offset = celloffset(c, r);
    storebyte(offset, static_cast<unsigned char>(ch));
    storebyte(offset + 1, static_cast<unsigned char>(gcolor & 0xFF));
}

int getscreenchar(int c, int r) {
    return loadbyte(celloffset(c, r));
}

void dispstr(const char *str, int c, int r) {
    if (str == nullptr) {
        return;
    }
    for (; *str != '\0'; ++str, ++c) {
        dispchar(*str, c, r);
    }
}

void clearbox(RECT r) {
    for (int c = r.left; c <= r.right; ++c) {
        for (int row = r.top; row <= r.bottom; ++row) {
            dispchar(' ', c, row);
        }
    }
}

void dispbox(RECT rect) {
    const auto glyph = [](int i) { return static_cast<char>(boxch[i]); };
    dispchar(glyph(0), rect.left, rect.top);
    dispchar(glyph(1), rect.right, rect.top);
    dispchar(glyph(2), rect.left, rect.bottom);
    dispchar(glyph(3), rect.right, rect.bottom);
    for (int c = rect.left + 1; c < rect.right; ++c) {
        dispchar(glyph(4), c, rect.top);
        dispchar(glyph(5), c, rect.bottom);
    }
    for (int r = rect.top + 1; r < rect.bottom; ++r) {
        dispchar(glyph(6), rect.left, r);
        dispchar(glyph(6), rect.right, r);
    }
}

void clearscreen(int bkgnd, int foregnd) {
    settextcolor(bkgnd, foregnd);
    // The fill word is a little-endian cell: attribute in the high byte, a blank in the low one.
    farmemset(pvidseg, ((gcolor & 0xFF) << 8) | ' ', SCREEN_CELLS);
    gotoxy(80, 25);
}

} // namespace tavoline

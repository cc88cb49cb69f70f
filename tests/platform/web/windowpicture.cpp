// The window's picture of given cells, as the window draws a new surface: black, then every
// cell, scaled to WIDTH x HEIGHT. Reads the 4000 bytes of the cells as hex, then the cursor's
// x, y and whether it is shown, and the blink phase (cursor on, text on), from stdin; writes the
// picture's pixels as R, G, B, A bytes to stdout. For the browser test of the canvas.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "platform/pc/fontfile.h"
#include "platform/pc/picture.h"
#include "platform/pc/textmode.h"

int main(int argc, char **argv) {
    using namespace tavoline::pc;
    if (argc != 3) {
        std::fprintf(stderr, "usage: tavoline_windowpicture WIDTH HEIGHT < cells\n");
        return 2;
    }
    Font font;
    std::string why;
    if (!loadsystemfont(font, why)) {
        std::fprintf(stderr, "tavoline_windowpicture: %s\n", why.c_str());
        return 1;
    }
    std::string hex;
    std::cin >> hex;
    if (hex.size() != 2 * static_cast<std::size_t>(TEXT_CELL_BYTES)) {
        std::fprintf(stderr, "tavoline_windowpicture: %zu hex digits, not 8000\n", hex.size());
        return 1;
    }
    std::vector<unsigned char> cells(static_cast<std::size_t>(TEXT_CELL_BYTES));
    for (std::size_t i = 0; i < cells.size(); ++i) {
        cells[i] = static_cast<unsigned char>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
    }
    Cursor cursor;
    int shown = 0;
    int cursoron = 1;
    int texton = 1;
    std::cin >> cursor.x >> cursor.y >> shown >> cursoron >> texton;
    cursor.shown = shown != 0;
    const Scaler scaler = makescaler(std::stoi(argv[1]), std::stoi(argv[2]));
    std::vector<std::uint32_t> dots(static_cast<std::size_t>(SCREEN_PIXELS));
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(scaler.width) *
                                          static_cast<std::size_t>(scaler.height),
                                      0xFF000000u);
    DrawnText drawn;
    drawchanged(font, cells.data(), cursor,
                BlinkPhase{.cursoron = cursoron != 0, .texton = texton != 0}, drawn, dots.data());
    scalearea(scaler, dots.data(), scaler.picture, pixels.data(), scaler.width);
    for (const std::uint32_t p : pixels) {
        const unsigned char rgba[4] = {static_cast<unsigned char>(p >> 16),
                                       static_cast<unsigned char>(p >> 8),
                                       static_cast<unsigned char>(p), 0xFF};
        std::fwrite(rgba, 1, 4, stdout);
    }
    return 0;
}

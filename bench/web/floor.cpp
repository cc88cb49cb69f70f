// The web bench's floor page: a tiny module that draws one 720x400 frame, then changes one
// cell (9x16 dots) at the game's pace. What any page of a text-mode picture costs at the least.
#include <cstdint>
#include <emscripten.h>

namespace {

constexpr int WIDTH = 720;
constexpr int HEIGHT = 400;
std::uint32_t pixels[WIDTH * HEIGHT];

} // namespace

extern "C" EMSCRIPTEN_KEEPALIVE std::uint32_t *floorframe() {
    for (std::uint32_t &p : pixels) {
        p = 0xFFAA0000u; // the PC's blue as R, G, B, A bytes
    }
    return pixels;
}

extern "C" EMSCRIPTEN_KEEPALIVE std::uint32_t *floorcell(int n) {
    const int x0 = (n % 80) * 9;
    const int y0 = ((n / 80) % 25) * 16;
    const std::uint32_t colour = (n & 1) != 0 ? 0xFF55FFFFu : 0xFFAA0000u;
    for (int y = y0; y < y0 + 16; ++y) {
        for (int x = x0; x < x0 + 9; ++x) {
            pixels[y * WIDTH + x] = colour;
        }
    }
    return pixels;
}

int main() {
    return 0;
}

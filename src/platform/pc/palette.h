// The 16 colours of the PC's text attribute, as the colour adapters (CGA, EGA, VGA) show them.
#pragma once

#include <cstdint>

namespace tavoline::pc {

// 0xRRGGBB by colour number (bit 0 blue, bit 1 green, bit 2 red, bit 3 bright); colour 6 is
// the adapter's brown rather than dark yellow.
inline constexpr std::uint32_t PALETTE_RGB[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

// The colour `colour` (its low four bits) as 0xRRGGBB.
constexpr std::uint32_t pcrgb(int colour) {
    return PALETTE_RGB[colour & 15];
}

} // namespace tavoline::pc

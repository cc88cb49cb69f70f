// One half-cell of the board map. Kept apart from the rest of the board code because the game
// record holds the map itself.
#pragma once

#include <cstdint>

namespace tavoline {

struct CHARMAP {
    std::uint8_t
        ch; // ' ' empty, 223 blocked (even half-row), 220 blocked (odd), '1'..'9' the digit
    std::uint8_t realrow; // 1-based text row this half-row is drawn on: half-row / 2 + 1
    std::int8_t sister;   // +1 on even half-rows, -1 on odd: the other half of the same text cell
};

inline constexpr int BOARD_COLS = 80;
inline constexpr int BOARD_HALFROWS = 50;

} // namespace tavoline

// The half-block board map: 80 columns by 50 half-rows over the 80x25 text screen.
#pragma once

#include <cstdint>

#include "board/charmap.h"

namespace tavoline {

inline constexpr std::uint8_t CH_EMPTY = ' ';
inline constexpr std::uint8_t CH_UPPER = 223; // blocked half on an even half-row
inline constexpr std::uint8_t CH_LOWER = 220; // blocked half on an odd half-row
inline constexpr std::uint8_t CH_FULL = 219;

// What a half-cell of the map holds: a blocked half (wall or worm) or a half of the digit.
constexpr bool isblocked(std::uint8_t ch) {
    return ch == CH_UPPER || ch == CH_LOWER;
}
constexpr bool isdigitch(std::uint8_t ch) {
    return ch >= '1' && ch <= '9';
}

void setscrmap();
void setscrmapchar(int c, int r);
void dispscrmapchar(int c, int r);
void box(std::uint8_t left, std::uint8_t top, std::uint8_t right, std::uint8_t bottom);

} // namespace tavoline

// A game pad's presses as the keys they stand for, for every back end that reads pads (the
// window's SDL game controllers): the d-pad or the left stick steers, the first pad Diroz (the
// arrows), the second Ruva (W A S D); A or Start is Space, Start pauses in play, B or Back is
// Esc; at a Y/N question A is Y and B, Back or Start N. What the screen asks is read from its
// cells, as a player reads it. Pure.
#pragma once

#include <cstdint>

namespace tavoline::pc {

enum class PadInput : std::uint8_t { up, down, left, right, a, b, back, start };

// The key for `input` on pad `seat` (0 the first, 1 the second) with `cells` (the 80x25
// character and attribute bytes) shown; 0 for none (a third pad's, a direction of no worm).
std::uint16_t padkey(PadInput input, int seat, const unsigned char *cells);

// The way the left stick leans at `x`, `y` (SDL's axes, -32768..32767, y growing downwards):
// the stronger of the two once past half-way; false when it leans less.
bool stickway(int x, int y, PadInput &way);

} // namespace tavoline::pc

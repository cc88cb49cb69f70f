// Checks that the screen is a true picture of the board map, for tests and long runs.
#pragma once

#include <string>

namespace tavoline::testing {

// "" when every character cell of the board (text rows 1 to 24) agrees with the map and with the
// colour scheme of shared cells, otherwise a description of the first disagreement found.
//
// Checked: the map's fixed fields and its contents (blocked values by parity, digits in both
// halves of one cell holding game.eatnum, every segment of a worm in play on a blocked half-cell
// of its own); each cell's glyph by the half-block rule; a background other than bgcolor only
// where both halves are blocked, hurdlecolorshade for a worm half beside a wall half and
// wormcolorshade for a worm half beside the other worm; and the foregrounds that the colour
// scheme fixes (digits and shaded cells, a lone worm half in its own colour). A wall half may
// show in a worm's colour, as it does after the worm's full block beside it has been left.
std::string checkboard();

} // namespace tavoline::testing

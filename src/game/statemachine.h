// The program's spine: the state loop and its smallest handlers.
#pragma once

#include <cstdint>

namespace tavoline {

// Runs one whole game: picks the cell memory, fills the game record, clears the screen, runs the
// states from STATE_START until STATE_END, clears the screen again. `maxworms` (1 or 2) is set
// right after the defaults; 1 is the classic game.
int runmain(std::uint8_t maxworms = 1);

void onstart();
void oninitgame();
void setlevel(int level);

} // namespace tavoline

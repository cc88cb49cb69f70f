// The program's spine: the state loop and its smallest handlers.
#pragma once

#include <cstdint>

namespace tavoline {

// Runs one whole game: picks the cell memory, fills the game record, clears the screen, runs the
// states from STATE_START until STATE_END, clears the screen again. `maxworms` (1 or 2) is set
// right after the defaults; 1 is the classic game.
int runmain(std::uint8_t maxworms = 1);

// Puts back every record that a game leaves set, as at the start of a run: the game record, the
// computer player (a demo still running, keys half typed, its plans, its options), Ruva's seat,
// the current colour. Between two games in one run (the page), before each game of a test. The
// computer's options are set again after it.
void resetrecords();

void onstart();
void oninitgame();
void setlevel(int level);

} // namespace tavoline

// The handlers of everything that interrupts play: level start, eating, death, quit, pause.
#pragma once

namespace tavoline {

// The board of the current level from nothing: screen, map, border, obstacles, worms, the digit 1
// and the status line. The level start and a death both build it this way.
void buildlevel();

void oninitlevel();
void onnumbereat();
void onwormdies();
void onquit();
void onpause();

} // namespace tavoline

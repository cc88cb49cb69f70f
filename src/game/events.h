// The handlers of everything that interrupts play: level start, eating, death, quit, pause.
#pragma once

namespace tavoline {

void oninitlevel();
void onnumbereat();
void onwormdies();
void onquit();
void onpause();

} // namespace tavoline

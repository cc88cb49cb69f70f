// Stand-ins until the event handlers land.
#include "game/events.h"

#include "game/game.h"

namespace tavoline {

void oninitlevel() { game.newstate = STATE_PLAY; }
void onnumbereat() { game.newstate = STATE_PLAY; }
void onwormdies() { game.newstate = STATE_PLAY; }
void onquit() { game.newstate = STATE_END; }
void onpause() { game.newstate = STATE_PLAY; }

} // namespace tavoline

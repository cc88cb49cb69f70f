// Stand-in until the intro screen lands.
#include "screen/intro.h"

#include "game/game.h"

namespace tavoline {

void onintro() { game.newstate = STATE_INITGAME; }
void sparklepause() {}

} // namespace tavoline

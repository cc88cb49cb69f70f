// Stand-in until the play loop lands: play ends at once with the quit question.
#include "game/play.h"

#include "game/game.h"

namespace tavoline {

void onplay() { game.newstate = STATE_QUIT; }

} // namespace tavoline

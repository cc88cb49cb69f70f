// The obstacle layouts of the levels.
#pragma once

namespace tavoline {

void displevel();

// The walls of a level as every level starts: the screen and the map cleared, then the border
// and the obstacles of game.currentlevel in the obstacle colour.
void buildwalls();

} // namespace tavoline

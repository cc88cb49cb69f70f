#include "game/game.h"

#include <cstring>

namespace tavoline {

GAME game = {};

void initvars() {
    game.border = {0, 2, 79, 49};
    game.bgcolor = BLUE;
    game.fgcolor = WHITE;
    game.hurdlecolor = LIGHTRED;
    game.hurdlecolorshade = RED;
    game.wormcolorshade = MAGENTA;
    game.maxlives = 5;
    game.maxworms = 1;
    std::strcpy(game.worm[0].name, "DIROZ ->");
    game.worm[0].color = YELLOW;
    std::strcpy(game.worm[1].name, "<- RUVA");
    game.worm[1].color = LIGHTMAGENTA;
}

} // namespace tavoline

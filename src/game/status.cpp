#include "game/status.h"

#include <cstdio>

#include "game/game.h"
#include "screen/video.h"

namespace tavoline {

namespace {

// Worm 1's figures, its label, the level, worm 0's label and figures: 80 characters while every
// value keeps to its field's width.
constexpr const char *STATUS_FORMAT =
    "%11ld  Lives: %2d  %8s    Level: %2d   %8s  Lives: %2d  %11ld";

constexpr int STATUS_COLS = SCREEN_COLS;
// With one worm only the part from "Level: " on is shown; worm 1's part is 36 characters long
// because worm 1 keeps its 5 lives and 0 points while it is out of play.
constexpr int ONEWORM_SKIP = 36;
// Room for every value at its widest (scores of -2147483648, lives of -32768, level 255), so that
// the one-worm part is never cut: the formatted line can reach 89 characters.
constexpr int STATUS_BUFSIZE = 96;

} // namespace

void showstatus() {
    settextcolor(game.bgcolor, game.fgcolor);
    char line[STATUS_BUFSIZE];
    std::snprintf(line, sizeof line, STATUS_FORMAT, static_cast<long>(game.worm[1].score),
                  game.worm[1].lives, game.worm[1].name, game.currentlevel, game.worm[0].name,
                  game.worm[0].lives, static_cast<long>(game.worm[0].score));
    if (game.maxworms == 2) {
        // A field that outgrew its width pushes the line past the screen's edge: cut it there.
        line[STATUS_COLS] = '\0';
        dispstr(line, 0, 0);
    } else {
        dispstr(line + ONEWORM_SKIP, 0, 0);
    }
}

} // namespace tavoline

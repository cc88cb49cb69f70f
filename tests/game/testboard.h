// Boards for the handler tests: a level built the way the game builds it, and worms and digits
// put exactly where a test needs them.
#pragma once

#include <initializer_list>

#include "board/levels.h"
#include "board/scrmap.h"
#include "game/game.h"
#include "screen/video.h"
#include "worms/placement.h"

namespace tavoline::testing {

// The current level's board with its worms, without a digit.
inline void boardwithoutdigit() {
    buildwalls();
    setworms();
    dispworms();
}

// Digit `digit` in both halves of the text cell of half-cell (c, r), drawn as the game draws it.
inline void putdigit(int c, int r, char digit) {
    const int rsis = r + game.scrmap[r][c].sister;
    game.scrmap[r][c].ch = static_cast<std::uint8_t>(digit);
    game.scrmap[rsis][c].ch = static_cast<std::uint8_t>(digit);
    game.eatnum = digit;
    settextcolor(game.bgcolor, game.worm[0].color);
    dispscrmapchar(c, r);
}

// Takes worm n off the board and lays it on `cells` (head first), moving in `direc`.
inline void putworm(int n, std::initializer_list<SCALE> cells, std::int8_t direc) {
    WORM &w = game.worm[n];
    settextcolor(game.bgcolor, game.hurdlecolor); // a half left beside it can only be a wall here
    for (int i = 0; i < w.len; ++i) {
        game.scrmap[w.scale[i].row][w.scale[i].col].ch = CH_EMPTY;
        dispscrmapchar(w.scale[i].col, w.scale[i].row);
    }
    w.len = 0;
    settextcolor(game.bgcolor, w.color);
    for (const SCALE s : cells) {
        w.scale[w.len++] = s;
        setscrmapchar(s.col, s.row);
    }
    w.prevdirec = direc;
    w.newdirec = direc;
    w.grow = 0;
}

// A fixture's level with two worms in play: Ruva drawn beside Diroz at its start cells.
template <typename Fixture> class TwoWorms : public Fixture {
  protected:
    void SetUp() override {
        Fixture::SetUp();
        game.maxworms = 2;
        boardwithoutdigit(); // again, with both worms drawn
    }
};

} // namespace tavoline::testing

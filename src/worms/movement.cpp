#include "worms/movement.h"

#include <cstdint>

#include "board/scrmap.h"
#include "game/game.h"
#include "screen/video.h"

namespace tavoline {

namespace {

// The glyph that paints one half of a character cell: 220 for the lower half, 223 for the upper.
char halfglyph(std::int8_t sister) {
    return static_cast<char>(sister == -1 ? CH_LOWER : CH_UPPER);
}

// The other half of the cell the tail leaves keeps its owner, whose colour the cell's background
// tells when the cell was shared: a shaded background is a wall or the other worm, a plain one
// this worm itself.
void erasetail(int n) {
    WORM &w = game.worm[n];
    const SCALE tail = w.scale[w.len - 1];
    CHARMAP &cell = game.scrmap[tail.row][tail.col];
    cell.ch = CH_EMPTY;
    const int rsis = tail.row + cell.sister;
    const int realrow = game.scrmap[rsis][tail.col].realrow - 1;
    int bgsis = 0;
    int fgsis = 0;
    gettextcolor(tail.col, realrow, &bgsis, &fgsis);
    int fg = w.color;
    if (bgsis == game.hurdlecolorshade) {
        fg = game.hurdlecolor;
    } else if (bgsis == game.wormcolorshade) {
        fg = game.worm[n == 0 ? 1 : 0].color;
    }
    settextcolor(game.bgcolor, fg);
    dispscrmapchar(tail.col, tail.row);
}

// The head's cell shows both owners when its other half belongs to a wall or to the other worm:
// the foreground glyph paints one half, the shaded background stands for the other.
void drawhead(int n) {
    const WORM &w = game.worm[n];
    const int fgworm = w.color;
    const int bgworm = game.bgcolor;
    const int c = w.scale[0].col;
    const int r = w.scale[0].row;
    CHARMAP &head = game.scrmap[r][c];
    const int rsis = r + head.sister;
    const std::uint8_t sisch = game.scrmap[rsis][c].ch;
    int realrow = game.scrmap[rsis][c].realrow - 1;
    int bgsis = 0;
    int fgsis = 0;
    gettextcolor(c, realrow, &bgsis, &fgsis);

    if (sisch == CH_EMPTY || isdigitch(sisch) || (bgsis == bgworm && fgsis == fgworm)) {
        settextcolor(bgworm, fgworm);
        setscrmapchar(c, r);
        return;
    }

    head.ch = (r % 2 == 0) ? CH_UPPER : CH_LOWER;
    realrow = head.realrow - 1;
    if (fgsis == game.hurdlecolor) {
        settextcolor(game.hurdlecolorshade, fgworm);
        dispchar(halfglyph(head.sister), c, realrow);
        return;
    }

    // A blocked other half shown in this worm's colour over a shaded background: no owner of the
    // other half fits that picture.
    TAV_ASSERT(fgsis != fgworm);

    // Worm 0 always paints its own half; worm 1's half shows the shaded background.
    settextcolor(game.wormcolorshade, game.worm[0].color);
    if (fgworm == game.worm[0].color) {
        dispchar(halfglyph(head.sister), c, realrow);
    } else {
        dispchar(halfglyph(static_cast<std::int8_t>(-head.sister)), c, realrow);
    }
}

} // namespace

int lookahead(int n) {
    struct DIRSTEP {
        int newdirec;
        int *pcoord;
        int addval;
    };
    static int c = 0;
    static int r = 0;
    static const DIRSTEP tbl[] = {
        {DIR_LEFT, &c, -1},
        {DIR_RIGHT, &c, +1},
        {DIR_UP, &r, -1},
        {DIR_DOWN, &r, +1},
    };

    if (n >= game.maxworms) {
        return AHEAD_NUMBER;
    }
    const WORM &w = game.worm[n];
    c = w.scale[0].col;
    r = w.scale[0].row;
    for (const DIRSTEP &step : tbl) {
        if (step.newdirec == w.newdirec) {
            *step.pcoord += step.addval;
            break;
        }
    }
    // The border keeps every head inside the map; off the map counts as a wall all the same, so
    // that a board without its border cannot lead the worm out of the map.
    if (c < 0 || c >= BOARD_COLS || r < 0 || r >= BOARD_HALFROWS) {
        return AHEAD_BLOCKED;
    }
    const std::uint8_t ch = game.scrmap[r][c].ch;
    if (ch == CH_EMPTY) {
        return AHEAD_CLEAR;
    }
    if (isdigitch(ch)) {
        return AHEAD_NUMBER;
    }
    return AHEAD_BLOCKED;
}

void moveworm(int n) {
    if (n >= game.maxworms) {
        return;
    }
    WORM &w = game.worm[n];
    const int wormlen = w.len;

    if (w.grow <= 0) {
        erasetail(n);
    }

    int i = wormlen - 1;
    if (w.grow > 0) {
        // Within a level a worm holds at most 146 segments; more would run past the body.
        TAV_ASSERT(wormlen < MAXSCALES);
        i = wormlen;
        ++w.len;
        --w.grow;
    }
    for (; i > 0; --i) {
        w.scale[i] = w.scale[i - 1];
    }

    switch (w.newdirec) {
    case DIR_UP:
        --w.scale[0].row;
        break;
    case DIR_DOWN:
        ++w.scale[0].row;
        break;
    case DIR_LEFT:
        --w.scale[0].col;
        break;
    case DIR_RIGHT:
        ++w.scale[0].col;
        break;
    default:
        break;
    }
    w.prevdirec = w.newdirec;

    drawhead(n);
}

} // namespace tavoline

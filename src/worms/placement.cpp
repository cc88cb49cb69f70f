#include "worms/placement.h"

#include <cstdint>

#include "board/scrmap.h"
#include "game/game.h"
#include "screen/video.h"

namespace tavoline {

namespace {

// Where the worms start on a level, and in which direction they set off.
struct LEVELSTART {
    std::uint8_t level;
    std::int8_t w1direction;
    std::uint8_t w1hcol;
    std::uint8_t w1hrow;
    std::int8_t w2direction;
    std::uint8_t w2hcol;
    std::uint8_t w2hrow;
};

constexpr LEVELSTART tbl[] = {
    {1, DIR_RIGHT, 50, 25, DIR_LEFT, 30, 25}, {2, DIR_LEFT, 60, 7, DIR_LEFT, 20, 43},
    {3, DIR_UP, 50, 25, DIR_DOWN, 30, 25},    {4, DIR_LEFT, 60, 7, DIR_RIGHT, 20, 43},
    {5, DIR_UP, 50, 25, DIR_DOWN, 30, 25},    {6, DIR_DOWN, 65, 7, DIR_UP, 15, 43},
    {7, DIR_DOWN, 65, 7, DIR_UP, 15, 43},     {8, DIR_DOWN, 65, 7, DIR_UP, 15, 43},
    {9, DIR_UP, 75, 40, DIR_DOWN, 5, 15},
};

// Levels without a row of their own (0 and 10 up) all have the default obstacle layout, in which
// the start cells of levels 6 to 8, and the half-cells ahead of both heads, are free.
constexpr LEVELSTART defaultstart = {0, DIR_DOWN, 65, 7, DIR_UP, 15, 43};

constexpr int DIGIT_COLS = 78;     // candidate columns 1..78, inside the border
constexpr int DIGIT_HALFROWS = 42; // candidate half-rows 4..45: text rows 2 to 22
constexpr int DIGIT_FIRSTHALFROW = 4;

void placeworm(WORM &w, std::int8_t direction, std::uint8_t hcol, std::uint8_t hrow) {
    w.newdirec = direction;
    w.prevdirec = direction;
    w.scale[0] = {hcol, hrow};
    int c = 0;
    int r = 0;
    getnextscaleoffset(direction, &c, &r);
    w.scale[1] = {static_cast<std::uint8_t>(hcol + c), static_cast<std::uint8_t>(hrow + r)};
}

} // namespace

void getnextscaleoffset(char direction, int *c, int *r) {
    *c = 0;
    *r = 0;
    switch (direction) {
    case DIR_UP:
        *r = 1;
        break;
    case DIR_DOWN:
        *r = -1;
        break;
    case DIR_LEFT:
        *c = 1;
        break;
    case DIR_RIGHT:
        *c = -1;
        break;
    default:
        break;
    }
}

void setworms() {
    const LEVELSTART *start = &defaultstart;
    for (const LEVELSTART &row : tbl) {
        if (row.level == game.currentlevel) {
            start = &row;
            break;
        }
    }
    placeworm(game.worm[0], start->w1direction, start->w1hcol, start->w1hrow);
    placeworm(game.worm[1], start->w2direction, start->w2hcol, start->w2hrow);
    for (WORM &w : game.worm) {
        w.len = 2;
        w.grow = 0;
    }
}

void dispworms() {
    for (int n = 0; n < game.maxworms; ++n) {
        const WORM &w = game.worm[n];
        settextcolor(game.bgcolor, w.color);
        for (int i = 0; i < w.len; ++i) {
            setscrmapchar(w.scale[i].col, w.scale[i].row);
        }
    }
}

void placenumtoeat(char init) {
    // Reseeded on every call, so two digits placed within one second draw the same candidates.
    srand(static_cast<std::uint16_t>(time() & 0xFFFF));
    game.eatnum = static_cast<std::int16_t>(game.eatnum + 1);
    if (init != 0) {
        game.eatnum = '1';
    }
    int c = 0;
    int r = 0;
    for (;;) {
        c = rand() % DIGIT_COLS + 1;
        r = rand() % DIGIT_HALFROWS + DIGIT_FIRSTHALFROW;
        const int rsis = r + game.scrmap[r][c].sister;
        if (game.scrmap[r][c].ch == CH_EMPTY && game.scrmap[rsis][c].ch == CH_EMPTY) {
            break;
        }
    }
    const auto digit = static_cast<std::uint8_t>(game.eatnum & 0xFF);
    game.scrmap[r][c].ch = digit;
    game.scrmap[r + game.scrmap[r][c].sister][c].ch = digit;
    settextcolor(game.bgcolor, game.worm[0].color);
    dispscrmapchar(c, r);
}

} // namespace tavoline

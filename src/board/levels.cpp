#include "board/levels.h"

#include "board/scrmap.h"
#include "game/game.h"
#include "screen/video.h"

namespace tavoline {

namespace {

// Each layout is a loop or two over the half-cells it blocks, in the order they are drawn.

void level2() {
    for (int c = 19; c <= 59; ++c) {
        setscrmapchar(c, 24);
    }
}

void level3() {
    for (int r = 9; r <= 39; ++r) {
        setscrmapchar(19, r);
        setscrmapchar(59, r);
    }
}

void level4() {
    for (int r = 3; r <= 29; ++r) {
        setscrmapchar(19, r);
        setscrmapchar(59, 52 - r);
    }
    for (int c = 1; c <= 39; ++c) {
        setscrmapchar(c, 37);
        setscrmapchar(80 - c, 14);
    }
}

void level5() {
    for (int r = 12; r <= 38; ++r) {
        setscrmapchar(20, r);
        setscrmapchar(58, r);
    }
    for (int c = 22; c <= 56; ++c) {
        setscrmapchar(c, 10);
        setscrmapchar(c, 40);
    }
}

void level6() {
    for (int r = 3; r <= 48; ++r) {
        if (r >= 22 && r <= 29) {
            continue; // the gap through all seven walls
        }
        for (int c = 9; c <= 69; c += 10) {
            setscrmapchar(c, r);
        }
    }
}

void level7() {
    for (int r = 3; r <= 47; r += 2) {
        setscrmapchar(39, r);
    }
}

void level8() {
    for (int r = 3; r <= 39; ++r) {
        setscrmapchar(9, r);
        setscrmapchar(19, 52 - r);
        setscrmapchar(29, r);
        setscrmapchar(39, 52 - r);
        setscrmapchar(49, r);
        setscrmapchar(59, 52 - r);
        setscrmapchar(69, r);
    }
}

void level9() {
    for (int r = 5; r <= 46; ++r) {
        setscrmapchar(r, r);
        setscrmapchar(r + 27, r);
    }
}

// Levels 0 and 10 up: seven dashed columns, the even columns of tens on odd half-rows and the
// odd ones on even half-rows.
void leveldefault() {
    for (int r = 3; r <= 47; r += 2) {
        setscrmapchar(9, r);
        setscrmapchar(19, r + 1);
        setscrmapchar(29, r);
        setscrmapchar(39, r + 1);
        setscrmapchar(49, r);
        setscrmapchar(59, r + 1);
        setscrmapchar(69, r);
    }
}

} // namespace

void displevel() {
    switch (game.currentlevel) {
    case 1:
        break;
    case 2:
        level2();
        break;
    case 3:
        level3();
        break;
    case 4:
        level4();
        break;
    case 5:
        level5();
        break;
    case 6:
        level6();
        break;
    case 7:
        level7();
        break;
    case 8:
        level8();
        break;
    case 9:
        level9();
        break;
    default:
        leveldefault();
        break;
    }
}

void buildwalls() {
    clearscreen(game.bgcolor, game.fgcolor);
    setscrmap();
    settextcolor(game.bgcolor, game.hurdlecolor);
    box(game.border.left, game.border.top, game.border.right, game.border.bottom);
    displevel();
}

} // namespace tavoline

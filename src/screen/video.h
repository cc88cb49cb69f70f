// Drawing into the text cell memory and reading it back. The colours on the screen are part of
// the game's state: worm movement reads them to learn who owns the other half of a cell.
#pragma once

#include <cstdint>

#include "game/game.h"

namespace tavoline {

extern unsigned char *pvidseg; // first byte of the cell memory; set once by findcard
extern std::int16_t gcolor;    // the current attribute, background x 16 + foreground

// The frame characters of dispbox: four corners, top edge, bottom edge, sides.
inline constexpr unsigned char boxch[7] = {219, 219, 219, 219, 223, 220, 219};

void findcard();
void settextcolor(int bkgnd, int foregnd);
void gettextcolor(int c, int r, int *bg, int *fg);
void farmemset(unsigned char *dest, int c, unsigned int n);
void dispchar(char ch, int c, int r);
int getscreenchar(int c, int r);
void dispstr(const char *str, int c, int r);
void clearbox(RECT r);
void dispbox(RECT rect);

// The screen clear every caller does: settextcolor(bkgnd, foregnd), all 2000 cells a blank in
// that attribute, the cursor parked at (80, 25).
void clearscreen(int bkgnd, int foregnd);

} // namespace tavoline

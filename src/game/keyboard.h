// The keyboard as the game reads it: the machine's keys and, when the computer plays, the keys
// the computer presses. With the computer off these are the machine's kbhit and getch, call for
// call. platform/pc/keys.h lists every source of keys and where each enters.
#pragma once

namespace tavoline {

// kbhit for the game: a key of the computer's counts as waiting.
int keyhit();

// getch for the game: the computer's key first, code by code, then the machine's.
int keyget();

// The demo game begins (from the title screen) and ends (a key of the player's came: the title
// screen is next).
void startdemo();
void leavedemo();

} // namespace tavoline

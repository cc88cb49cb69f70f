// The seam between the game and the machine it runs on. The game calls only these functions to
// reach the screen, the keyboard, the speaker, the clock and the error stream. Two platforms
// implement them: platform/pc with its back ends (the real program) and platform/headless (a
// test double with a virtual clock). Which one is chosen at link time.
#pragma once

#include <cstdint>

namespace tavoline {

// Cell memory: 80x25 cells of two bytes (character in code page 437, then attribute).
inline constexpr int SCREEN_COLS = 80;
inline constexpr int SCREEN_ROWS = 25;
inline constexpr int SCREEN_CELLS = SCREEN_COLS * SCREEN_ROWS;
inline constexpr int SCREEN_BYTES = SCREEN_CELLS * 2;

// Segments of the PC's colour and monochrome text video memory.
inline constexpr std::uint16_t VIDSEG_COLOR = 0xB800;
inline constexpr std::uint16_t VIDSEG_MONO = 0xB000;
// The BIOS reports this CRT controller port for a monochrome adapter.
inline constexpr std::uint16_t CRTPORT_MONO = 0x3B4;
inline constexpr std::uint16_t CRTPORT_COLOR = 0x3D4;

// findcard: the 4000 bytes of cell memory behind a video segment.
unsigned char *cellmemory(std::uint16_t segment);

// findcard: the BIOS data word at 0040:0063, the I/O port of the active CRT controller.
std::uint16_t biosword_crtport();

// onstart: switches to text mode `mode` (2 is 80x25 colour); does not rely on clearing anything.
void textmode(int mode);

// After every screen clear and at the end: moves the hardware cursor to (x, y), counted from 1.
void gotoxy(int x, int y);

// onplay: while `on` is non-zero, a game that the machine held (the process stopped and
// continued, its terminal too small for a while) comes back paused, as if P had been pressed, so
// that the player has the keys again before the worms move on. A hold in a tune on the way into
// play (the level's start, a digit eaten) pauses play as it begins, unless getch came between.
void pauseonhold(int on);

// onplay, msgbox, onintro: waits for a key and returns its code 0..255 without echo; an extended
// key comes as 0 and then its scan code. Keys typed while the game is busy wait in order.
int getch();

// onplay, onintro: returns at once, non-zero while a key is waiting; the key stays waiting.
int kbhit();

// msgbox: copies the cells of the 1-based inclusive rectangle into buf, row by row, two bytes a
// cell. Returns 1.
int gettext(int left, int top, int right, int bottom, void *buf);

// msgbox: writes a buffer from gettext back into the same rectangle. Returns 1.
int puttext(int left, int top, int right, int bottom, const void *buf);

// play: turns the speaker on at `hz`; 18 Hz or less leaves the speaker as it was.
void sound(std::uint16_t hz);

// play: turns the speaker off.
void nosound();

// The delay unit: 490000 of them make one second.
inline constexpr std::uint32_t DELAY_UNITS_PER_SECOND = 490000;

// onplay, customdelay: waits n delay units.
void delay(std::uint16_t n);

// placenumtoeat: the time of day in whole seconds.
std::int32_t time();

// placenumtoeat: restarts the pseudo-random sequence; the same seed gives the same sequence on
// every machine.
void srand(std::uint16_t seed);

// placenumtoeat: the next pseudo-random value, 0 to 32767.
int rand();

// TAV_ASSERT: writes "Assertion failed: <expr>, file <file>, line <line>" and a newline to the
// error stream, then ends the program abnormally.
[[noreturn]] void assertfail(const char *expr, const char *file, int line);

} // namespace tavoline

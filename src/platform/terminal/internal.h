// What the parts of the terminal platform share. Only the display thread calls curses.
#pragma once

#include <cstddef>
#include <string>

namespace tavoline::terminal {

// display.cpp: the thread that owns curses.
bool startdisplay(int infd, int outfd, std::string &error);
void stopdisplay();
void resizedisplay();  // the terminal's size changed
void suspenddisplay(); // before the process stops (Ctrl+Z): the terminal is given back
void resumedisplay();  // after it continues: the picture is drawn afresh
// Game thread: blocks while the terminal is too small. True if it had to wait.
bool waitforroom();
// The bytes that give the terminal back (colours, cursor, screen); for the crash path only.
const char *restoresequence(std::size_t &length);
void cursorto(int x, int y); // gotoxy, counted from 1
// Game thread, as it starts to wait: what it drew is shown now rather than at the next frame.
void framenow();

// terminfo.cpp: whether curses can drive the terminal on fd (its TERM has a terminfo entry).
bool terminfoknown(int fd);

// keyboard.cpp: keys from the tty, read on the game's thread.
void startkeyboard(int infd);

// clock.cpp: the next delay starts its deadlines from now (after the game was held up).
void restartdeadlines();

// speaker.cpp
void startspeaker(bool mute);
void stopspeaker();

} // namespace tavoline::terminal

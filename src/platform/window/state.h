// What the window back end's files share: the one open window, its picture and what it shows.
// All on the game's own thread.
#pragma once

#include <string>

#include "platform/pc/backend.h"
#include "platform/pc/sdl.h"
#include "platform/pc/textscreen.h"
#include "platform/window/target.h"

namespace tavoline::window {

struct Window {
    const pc::SdlLibrary *sdl = nullptr;
    SDL_Window *sdlwindow = nullptr;
    PixelTarget target; // the pixels a frame is drawn into
    // The text mode shown; its dots made when the window opens: none in a terminal.
    pc::TextScreen screen;
    pc::Clock::time_point lastlook; // the last time the window system's events were read
    bool resend = false;            // the next frame is sent whole: the window system lost it
    bool swallowtext = false;       // the next text event belongs to a key already taken
    // Under X11: the wait sleeps on the connection itself (-1 elsewhere, where SDL's wait is
    // used), woken by the signal thread through `wake`, a pipe that carries the signal's number.
    int connection = -1;
    int wake[2] = {-1, -1};
    pc::Clock::time_point lastpump; // when SDL last read its connections
    bool lost = false;              // the display went away: nothing more is asked of it
    std::string display;            // the display's name, for the message when it goes away
    // A notice in the title (a guest came or left) until then; max when none is shown.
    pc::Clock::time_point noticeuntil = pc::Clock::time_point::max();
};

// The one window of the program.
extern Window window;

// Draws what changed since the last frame and sends only that to the window system (window.cpp).
void present();

// Full screen on or off (window.cpp).
void togglefullscreen();

// Shows `text` in the window's title for a few seconds, or the title alone when empty
// (window.cpp); the waits take it away when its time is up (seetonotice).
void notice(const char *text);
void seetonotice(pc::Clock::time_point now);

} // namespace tavoline::window

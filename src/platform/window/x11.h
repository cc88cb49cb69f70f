// The window's own dealings with the X server, where SDL's video runs on X11: the connection that
// the window's wait sleeps on, and the way out when the server goes away. Xlib is loaded at run
// time, as SDL is, and only here: the program does not link it, so that a game in a terminal
// never loads it, and no other file of the window sees its headers (whose macros, such as None
// and Success, would clash with the game's names).
#pragma once

#include <cstdint>

#include "platform/pc/sdl.h"

namespace tavoline::window::x11 {

// Takes the X connection under SDL's `window`: true when SDL's video is X11 and Xlib loads. From
// then on, `lost` runs (on the game's thread, inside whatever call to Xlib found the connection
// broken) when the server goes away; it must not return, and it must ask nothing more of the
// server or of SDL's video.
bool attach(SDL_Window *window, void (*lost)());

// The connection's descriptor, readable when the server has sent something.
int connection();

// Takes what has come from the server (reading the connection first when `read`): its word that
// it has read the shared image is taken out of Xlib's queue here (see sending()); true when other
// events wait there for SDL. Without `read` it asks nothing of the server, and it must be asked
// before a wait sleeps, since the descriptor no longer tells what Xlib has read already.
bool arrived(bool read);

// Sends what Xlib holds in its buffer, so that nothing waits for the next request.
void flush();

// The window's pixels in memory shared with the X server (MIT-SHM), sent a rectangle at a time
// without a round trip: the server says when it has read them with an event of its own, and
// until then nothing may be drawn into them. SDL's surface would wait for the server at the end
// of every frame instead (XSync), waking the game twice a frame.
struct SharedImage {
    std::uint32_t *pixels = nullptr; // 0x..RRGGBB, `pitch` pixels a line
    int pitch = 0;
    int width = 0;
    int height = 0;
};

// Makes the pixels for a window of `width` x `height`, in place of any made before. False when
// the server cannot share memory with the program (a display on another machine, no MIT-SHM)
// or its pixels are not 32-bit 0x..RRGGBB; SDL's surface is then the way.
bool makeimage(int width, int height, SharedImage &image);

// Sends the rectangles of the image to the window, the last of them with the request for the
// server's word once it has read them.
void send(const SDL_Rect *rects, int count);

// True while the server may still be reading the image: nothing is drawn into it meanwhile.
bool sending();

// Takes one of SDL's events: true when it carried the server's word that it has read the image.
// It notes the window's destruction too (destroyed()).
bool completed(const SDL_Event &event);

// True once another client has destroyed the window (`xdotool windowclose`): the game ends as
// at a close. Seen in the events that SDL or arrived() take, and in the errors of the requests
// made of the window after.
bool destroyed();

// Lets the image go, once the server has it from the program's last request (at the end).
void dropimage();

} // namespace tavoline::window::x11

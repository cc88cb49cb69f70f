// The window's pixels, which a frame is drawn into and sent from: under X11 the server's shared
// memory (x11.h), sent without waiting for the server at every frame; elsewhere, or where the
// server cannot share memory with the program, SDL's window surface.
#pragma once

#include <cstdint>

#include "platform/pc/sdl.h"
#include "platform/window/x11.h"

namespace tavoline::window {

// The pixels as a frame draws into them: 0x..RRGGBB, `pitch` pixels a line.
struct Pixels {
    std::uint32_t *pixels = nullptr;
    int pitch = 0;
    int width = 0;
    int height = 0;
};

struct PixelTarget {
    const pc::SdlLibrary *sdl = nullptr;
    SDL_Window *window = nullptr;
    SDL_Surface *surface = nullptr; // the window's pixels, as SDL last gave them
    SDL_Surface *staging = nullptr; // the picture as 0xAARRGGBB, where the window's are not
    bool shared = false;            // the pixels are `image`, in the server's shared memory
    x11::SharedImage image;
    bool deferred = false; // a frame waits until the server has read the last one
    bool renewed = false;  // the pixels are new (the first, another size): drawn whole
    int width = 0;         // the size of the pixels last taken
    int height = 0;
};

// Takes the first pixels of SDL's `window`: the server's shared memory when `shared` is asked
// for and the server can share it, else SDL's surface. False when there are none.
bool opentarget(PixelTarget &target, const pc::SdlLibrary &sdl, SDL_Window *window, bool shared);

// The pixels as they can be drawn into now; `target.renewed` says that they are new since the
// last frame (a resize, a full-screen toggle) and must be drawn whole. False when there are none,
// or while the server still reads the last frame (`target.deferred`: the frame is drawn as soon
// as it has).
bool takepixels(PixelTarget &target, Pixels &pixels);

// Sends the rectangles of the pixels to the window system.
void sendpixels(PixelTarget &target, SDL_Rect *rects, int count);

// Lets the pixels go (before the window is destroyed).
void closetarget(PixelTarget &target);

} // namespace tavoline::window

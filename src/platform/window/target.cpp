#include "platform/window/target.h"

namespace tavoline::window {

namespace {

// Pixels that can be written as the dots are: 32 bits, 0x..RRGGBB.
bool likethedots(const SDL_Surface &surface) {
    return surface.format->format == SDL_PIXELFORMAT_RGB888 ||
           surface.format->format == SDL_PIXELFORMAT_ARGB8888;
}

void renew(PixelTarget &t, int width, int height) {
    t.width = width;
    t.height = height;
    t.renewed = true;
}

// Takes the window's pixels as SDL gives them now; a new surface (the first, or after a resize
// or a full-screen toggle) is drawn whole. False when there are none.
bool takesurface(PixelTarget &t) {
    const pc::SdlLibrary &sdl = *t.sdl;
    SDL_Surface *const surface = sdl.SDL_GetWindowSurface(t.window);
    if (surface == nullptr) {
        return false;
    }
    if (surface == t.surface && surface->w == t.width && surface->h == t.height) {
        return true;
    }
    t.surface = surface;
    renew(t, surface->w, surface->h);
    if (t.staging != nullptr) {
        sdl.SDL_FreeSurface(t.staging);
        t.staging = nullptr;
    }
    if (!likethedots(*surface)) {
        // RGB888 has no alpha: copied over without blending.
        t.staging = sdl.SDL_CreateRGBSurfaceWithFormat(0, surface->w, surface->h, 32,
                                                       SDL_PIXELFORMAT_RGB888);
        if (t.staging == nullptr) {
            t.surface = nullptr;
            return false;
        }
    }
    return true;
}

// Takes the shared image for the window's size now; a new one (the first, or after a resize or
// a full-screen toggle) is drawn whole. False when the server cannot share one of that size.
bool takeimage(PixelTarget &t) {
    int width = 0;
    int height = 0;
    t.sdl->SDL_GetWindowSize(t.window, &width, &height);
    if (t.image.pixels != nullptr && width == t.image.width && height == t.image.height) {
        return true;
    }
    if (!x11::makeimage(width, height, t.image)) {
        return false;
    }
    renew(t, width, height);
    return true;
}

void dropshared(PixelTarget &t) {
    x11::dropimage();
    t.image = {};
    t.shared = false;
}

} // namespace

bool opentarget(PixelTarget &t, const pc::SdlLibrary &sdl, SDL_Window *window, bool shared) {
    t = {};
    t.sdl = &sdl;
    t.window = window;
    t.shared = shared && takeimage(t);
    return t.shared || takesurface(t);
}

bool takepixels(PixelTarget &t, Pixels &pixels) {
    if (t.shared) {
        if (x11::sending()) {
            t.deferred = true;
            return false;
        }
        if (takeimage(t)) {
            t.deferred = false;
            pixels = {t.image.pixels, t.image.pitch, t.image.width, t.image.height};
            return true;
        }
        // No shared image of this size: SDL's surface from now on.
        dropshared(t);
    }
    if (!takesurface(t)) {
        return false;
    }
    t.deferred = false;
    const SDL_Surface &surface = t.staging != nullptr ? *t.staging : *t.surface;
    pixels = {static_cast<std::uint32_t *>(surface.pixels),
              surface.pitch / static_cast<int>(sizeof(std::uint32_t)), surface.w, surface.h};
    return true;
}

void sendpixels(PixelTarget &t, SDL_Rect *rects, int count) {
    if (t.shared) {
        x11::send(rects, count);
        return;
    }
    if (t.staging != nullptr) {
        for (int i = 0; i < count; ++i) {
            SDL_Rect to = rects[i];
            t.sdl->SDL_UpperBlit(t.staging, &rects[i], t.surface, &to);
        }
    }
    t.sdl->SDL_UpdateWindowSurfaceRects(t.window, rects, count);
}

void closetarget(PixelTarget &t) {
    if (t.shared) {
        dropshared(t);
    }
    if (t.staging != nullptr) {
        t.sdl->SDL_FreeSurface(t.staging);
    }
    t.staging = nullptr;
    t.surface = nullptr; // the window's, destroyed with it
}

} // namespace tavoline::window

#include "platform/window/window.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <vector>

#include "platform/pc/sdl.h"
#include "platform/window/font.h"
#include "platform/window/keys.h"
#include "platform/window/layout.h"
#include "platform/window/textmode.h"

namespace tavoline::window {

namespace {

constexpr const char *WINDOW_TITLE = "Tavoline";

struct Window {
    const pc::SdlLibrary *sdl = nullptr;
    Font font;
    SDL_Window *window = nullptr;
    SDL_Renderer *renderer = nullptr;
    SDL_Texture *text = nullptr;  // the 720x400 dots
    SDL_Texture *lines = nullptr; // the dots with each line repeated, smoothed down from here
    int linesw = 0;
    int linesh = 0;
    bool targets = false; // the renderer can draw into a texture
    std::vector<std::uint32_t> pixels = std::vector<std::uint32_t>(SCREEN_PIXELS);
    const unsigned char *cells = nullptr;
    Cursor cursor;
    pc::Clock::time_point blinkstart;
    BlinkPhase phase;
    bool blinking = false;
    bool textchanged = false; // the pixels must be drawn again and uploaded
    bool swallowtext = false; // the next text event belongs to a key already taken
};

Window w;

bool fullscreen() {
    return (w.sdl->SDL_GetWindowFlags(w.window) & SDL_WINDOW_FULLSCREEN) != 0;
}

// Draws what the cells hold and puts it on the screen.
void present() {
    const pc::SdlLibrary &sdl = *w.sdl;
    if (w.cells != nullptr && w.textchanged) {
        drawtext(w.font, w.cells, w.cursor, w.phase, w.pixels.data());
        sdl.SDL_UpdateTexture(w.text, nullptr, w.pixels.data(),
                              SCREEN_WIDTH_DOTS * static_cast<int>(sizeof(std::uint32_t)));
    }
    int outw = 0;
    int outh = 0;
    if (sdl.SDL_GetRendererOutputSize(w.renderer, &outw, &outh) != 0) {
        return;
    }
    const Rect r = picturerect(outw, outh);
    const SDL_Rect dst = {r.x, r.y, r.w, r.h};
    sdl.SDL_SetRenderTarget(w.renderer, nullptr);
    sdl.SDL_SetRenderDrawColor(w.renderer, 0, 0, 0, 255);
    sdl.SDL_RenderClear(w.renderer);
    if (w.cells != nullptr) {
        // Whole multiples of the dots first, sharp; then down to the 4:3 picture, smoothed,
        // which blends only the edges of the repeated lines.
        const int linesw =
            std::max(1, (r.w + SCREEN_WIDTH_DOTS - 1) / SCREEN_WIDTH_DOTS) * SCREEN_WIDTH_DOTS;
        const int linesh = linerepeat(r.h) * SCREEN_HEIGHT_LINES;
        if (w.targets && (w.lines == nullptr || linesw != w.linesw || linesh != w.linesh)) {
            if (w.lines != nullptr) {
                sdl.SDL_DestroyTexture(w.lines);
            }
            w.lines = sdl.SDL_CreateTexture(w.renderer, SDL_PIXELFORMAT_ARGB8888,
                                            SDL_TEXTUREACCESS_TARGET, linesw, linesh);
            w.linesw = linesw;
            w.linesh = linesh;
            w.textchanged = true;
            if (w.lines != nullptr) {
                sdl.SDL_SetTextureScaleMode(w.lines, SDL_ScaleModeLinear);
            }
        }
        if (w.lines != nullptr) {
            if (w.textchanged) {
                sdl.SDL_SetRenderTarget(w.renderer, w.lines);
                sdl.SDL_RenderCopy(w.renderer, w.text, nullptr, nullptr);
                sdl.SDL_SetRenderTarget(w.renderer, nullptr);
            }
            sdl.SDL_RenderCopy(w.renderer, w.lines, nullptr, &dst);
        } else {
            sdl.SDL_RenderCopy(w.renderer, w.text, nullptr, &dst);
        }
    }
    w.textchanged = false;
    sdl.SDL_RenderPresent(w.renderer);
}

void show(const unsigned char *cells, int cursorx, int cursory, bool cursorshown) {
    w.cells = cells;
    w.cursor = {.x = cursorx, .y = cursory, .shown = cursorshown};
    w.blinking = anyblinking(cells, w.cursor);
    w.phase = blinkphase(pc::Clock::now() - w.blinkstart);
    w.textchanged = true;
    present();
}

void togglefullscreen() {
    const bool on = !fullscreen();
    w.sdl->SDL_SetWindowFullscreen(w.window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    w.sdl->SDL_ShowCursor(on ? SDL_DISABLE : SDL_ENABLE);
}

// Handles one event; true when it pushed a key.
bool handle(const SDL_Event &event) {
    const bool swallow = w.swallowtext;
    switch (event.type) {
    case SDL_QUIT:
        pc::finishbysignal(SIGINT);
    case SDL_WINDOWEVENT:
        switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            pc::finishbysignal(SIGINT);
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_SHOWN:
            present();
            break;
        default:
            break;
        }
        return false;
    case SDL_KEYDOWN: {
        const KeyAction action =
            keydown(event.key.keysym.scancode, event.key.keysym.sym, event.key.keysym.mod);
        w.swallowtext = action.swallowtext;
        switch (action.kind) {
        case KeyAction::Kind::key:
            pc::pushkey(action.key);
            return true;
        case KeyAction::Kind::fullscreen:
            if (event.key.repeat == 0) {
                togglefullscreen();
            }
            return false;
        case KeyAction::Kind::interrupt:
            pc::finishbysignal(SIGINT);
        case KeyAction::Kind::none:
            break;
        }
        return false;
    }
    case SDL_TEXTINPUT: {
        w.swallowtext = false;
        if (swallow) {
            return false;
        }
        const std::vector<std::uint16_t> keys = textkeys(event.text.text);
        for (const std::uint16_t key : keys) {
            pc::pushkey(key);
        }
        return !keys.empty();
    }
    default:
        return false;
    }
}

bool wait(pc::Clock::time_point deadline, bool untilkey) {
    const pc::SdlLibrary &sdl = *w.sdl;
    bool pushed = false;
    for (;;) {
        SDL_Event event;
        while (sdl.SDL_PollEvent(&event) != 0) {
            pushed = handle(event) || pushed;
        }
        const pc::Clock::time_point now = pc::Clock::now();
        if (w.blinking) {
            const BlinkPhase phase = blinkphase(now - w.blinkstart);
            if (phase.cursoron != w.phase.cursoron || phase.texton != w.phase.texton) {
                w.phase = phase;
                w.textchanged = true;
                present();
            }
        }
        if ((untilkey && pushed) || now >= deadline) {
            return false;
        }
        pc::Clock::time_point wake = deadline;
        if (w.blinking) {
            const auto elapsed = now - w.blinkstart;
            wake = std::min(wake, w.blinkstart + (elapsed / CURSOR_BLINK_HALF_PERIOD + 1) *
                                                     CURSOR_BLINK_HALF_PERIOD);
        }
        // Whole milliseconds, rounded up: SDL's wait is no finer, and waking a little late
        // costs nothing, since the delay clock keeps its own deadlines.
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(wake - now).count();
        if (sdl.SDL_WaitEventTimeout(&event, static_cast<int>(std::max<long long>(ms, 1))) != 0) {
            pushed = handle(event) || pushed;
        }
    }
}

void stop() {
    const pc::SdlLibrary &sdl = *w.sdl;
    if (w.lines != nullptr) {
        sdl.SDL_DestroyTexture(w.lines);
    }
    sdl.SDL_DestroyTexture(w.text);
    sdl.SDL_DestroyRenderer(w.renderer);
    sdl.SDL_DestroyWindow(w.window);
    sdl.SDL_QuitSubSystem(SDL_INIT_VIDEO);
    w.lines = nullptr;
    w.text = nullptr;
    w.renderer = nullptr;
    w.window = nullptr;
}

constexpr pc::Backend BACKEND = {.show = show, .wait = wait, .stop = stop};

bool hasdisplay() {
    const char *x11 = std::getenv("DISPLAY");
    const char *wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 != nullptr && *x11 != 0) || (wayland != nullptr && *wayland != 0);
}

bool fail(std::string &why, const char *what) {
    why = std::string(what) + ": " + w.sdl->SDL_GetError();
    return false;
}

} // namespace

bool open(std::string &why) {
    if (!hasdisplay()) {
        why = "no display for the window (neither DISPLAY nor WAYLAND_DISPLAY is set)";
        return false;
    }
    if (!loadsystemfont(w.font, why)) {
        return false;
    }
    const char *missing = nullptr;
    w.sdl = pc::sdl(&missing);
    if (w.sdl == nullptr) {
        why = std::string("SDL2 cannot be loaded: ") + (missing != nullptr ? missing : "unknown");
        return false;
    }
    const pc::SdlLibrary &sdl = *w.sdl;
    // The machine has its own handlers for Ctrl+C and the like; a text game lets the screen
    // saver come on.
    sdl.SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    sdl.SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // Where SDL falls back on its own renderer (no graphics driver), it shows the frame through
    // the window system's shared memory rather than through a software OpenGL of its own.
    sdl.SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (sdl.SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        return fail(why, "no window can be opened");
    }
    SDL_Rect usable = {0, 0, PICTURE_WIDTH, PICTURE_HEIGHT};
    if (sdl.SDL_GetDisplayUsableBounds(0, &usable) != 0) {
        usable = {0, 0, PICTURE_WIDTH, PICTURE_HEIGHT};
    }
    const int scale = wholescale(usable.w, usable.h);
    w.window = sdl.SDL_CreateWindow(WINDOW_TITLE, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                    scale * PICTURE_WIDTH, scale * PICTURE_HEIGHT,
                                    SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (w.window == nullptr) {
        const bool ok = fail(why, "the window cannot be opened");
        sdl.SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return ok;
    }
    w.renderer = sdl.SDL_CreateRenderer(w.window, -1, 0);
    if (w.renderer == nullptr) {
        w.renderer = sdl.SDL_CreateRenderer(w.window, -1, SDL_RENDERER_SOFTWARE);
    }
    if (w.renderer != nullptr) {
        w.text =
            sdl.SDL_CreateTexture(w.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                  SCREEN_WIDTH_DOTS, SCREEN_HEIGHT_LINES);
    }
    if (w.text == nullptr) {
        const bool ok = fail(why, "the window cannot be drawn in");
        if (w.renderer != nullptr) {
            sdl.SDL_DestroyRenderer(w.renderer);
        }
        sdl.SDL_DestroyWindow(w.window);
        sdl.SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return ok;
    }
    sdl.SDL_SetTextureScaleMode(w.text, SDL_ScaleModeNearest);
    SDL_RendererInfo info;
    w.targets = sdl.SDL_GetRendererInfo(w.renderer, &info) == 0 &&
                (info.flags & SDL_RENDERER_TARGETTEXTURE) != 0;
    sdl.SDL_StartTextInput();
    w.blinkstart = pc::Clock::now();
    present();
    return true;
}

const pc::Backend &backend() {
    return BACKEND;
}

} // namespace tavoline::window

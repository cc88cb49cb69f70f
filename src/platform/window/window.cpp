#include "platform/window/window.h"

#include <array>
#include <csignal>
#include <cstdlib>
#include <pthread.h>
#include <string_view>

#include "platform/pc/fontfile.h"
#include "platform/pc/layout.h"
#include "platform/pc/signals.h"
#include "platform/window/driver.h"
#include "platform/window/events.h"
#include "platform/window/pads.h"
#include "platform/window/state.h"
#include "platform/window/x11.h"

namespace tavoline::window {

Window window;

namespace {

constexpr const char *WINDOW_TITLE = "Tavoline";

bool fullscreen() {
    return (window.sdl->SDL_GetWindowFlags(window.sdlwindow) & SDL_WINDOW_FULLSCREEN) != 0;
}

void show(const unsigned char *cells, int cursorx, int cursory, bool cursorshown) {
    pc::takeshown(window.screen, cells, cursorx, cursory, cursorshown);
    present();
}

void stop() {
    // Nothing left to give back, and Xlib would only fail again: the display gone, or the window
    // destroyed by another client (SDL would put Xlib's own handler of errors back before the
    // errors of destroying it again came in, and that handler ends the program).
    if (window.lost || x11::destroyed()) {
        return;
    }
    const pc::SdlLibrary &sdl = *window.sdl;
    stoppads();
    closetarget(window.target);
    sdl.SDL_DestroyWindow(window.sdlwindow); // and its surface
    sdl.SDL_QuitSubSystem(SDL_INIT_VIDEO);
    window.sdlwindow = nullptr;
}

} // namespace

void notice(const char *text) {
    if (window.sdlwindow == nullptr || window.lost) {
        return;
    }
    const std::string title =
        *text == '\0' ? std::string(WINDOW_TITLE) : std::string(WINDOW_TITLE) + ": " + text;
    window.sdl->SDL_SetWindowTitle(window.sdlwindow, title.c_str());
    window.noticeuntil =
        *text == '\0' ? pc::Clock::time_point::max() : pc::Clock::now() + pc::NOTICE_TIME;
}

void seetonotice(pc::Clock::time_point now) {
    if (now >= window.noticeuntil) {
        notice("");
    }
}

namespace {

constexpr pc::Backend BACKEND = {.show = show, .wait = wait, .stop = stop, .notice = notice};

const pc::Backend *failwith(std::string &why, std::string what) {
    why = std::move(what);
    const sigset_t set = pc::endingsignals();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr); // nothing to give back yet: their own way
    return nullptr;
}

const pc::Backend *fail(std::string &why, const char *what) {
    return failwith(why, std::string(what) + ": " + window.sdl->SDL_GetError());
}

} // namespace

// Draws what changed since the last frame and sends only that to the window system.
//
// Why the window's own surface and not SDL's renderer, measured with the window bench on Xvfb:
// a renderer must scale and present the whole picture every frame (its back buffer is not kept
// between frames), so with texture updates of only the changed cells it still took 0.24 s of
// CPU per 10 s of play with SDL's software renderer and 1.4 s with OpenGL on Mesa. The surface
// keeps its pixels, so a worm's move scales a few cells here and sends only their rectangles
// (through the X server's shared memory): about 0.02 s.
void present() {
    Pixels target;
    if (!takepixels(window.target, target)) {
        return;
    }
    if (window.target.renewed) {
        window.target.renewed = false;
        window.screen.scaler = pc::makescaler(target.width, target.height);
        window.screen.redraw = true;
    }
    const pc::Frame frame = pc::drawframe(window.screen, target.pixels, target.pitch);
    std::array<SDL_Rect, pc::TEXT_ROWS * pc::MOST_RUNS> rects{};
    int count = 0;
    if (frame.whole || window.resend) {
        rects[0] = {0, 0, target.width, target.height};
        count = 1;
    } else {
        for (int i = 0; i < frame.areas.count; ++i) {
            const pc::Rect &area = frame.areas.rects[static_cast<std::size_t>(i)];
            rects[static_cast<std::size_t>(count++)] = {area.x, area.y, area.w, area.h};
        }
    }
    window.resend = false;
    if (count > 0) {
        sendpixels(window.target, rects.data(), count);
    }
}

void togglefullscreen() {
    const bool on = !fullscreen();
    window.sdl->SDL_SetWindowFullscreen(window.sdlwindow, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    window.sdl->SDL_ShowCursor(on ? SDL_DISABLE : SDL_ENABLE);
    window.screen.redraw = true;
}

const pc::Backend *start(std::string &why) {
    if (!hasdisplay()) {
        why = "no display for the window (neither DISPLAY nor WAYLAND_DISPLAY is set)";
        return nullptr;
    }
    if (!pc::loadsystemfont(window.screen.font, why)) {
        return nullptr;
    }
    window.screen.dots.assign(pc::SCREEN_PIXELS, 0);
    const char *missing = nullptr;
    window.sdl = pc::sdl(&missing);
    if (window.sdl == nullptr) {
        why = std::string("SDL2 cannot be loaded: ") + (missing != nullptr ? missing : "unknown");
        return nullptr;
    }
    const pc::SdlLibrary &sdl = *window.sdl;
    // Blocked before SDL starts threads of its own, which inherit the mask; taken by the signal
    // thread once the window's events can carry them.
    const sigset_t ending = pc::endingsignals();
    pthread_sigmask(SIG_BLOCK, &ending, nullptr);
    // The machine has its own handlers for Ctrl+C and the like; a text game lets the screen
    // saver come on.
    sdl.SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    sdl.SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // The game's keys are single keys, never composed characters: Xlib's input method is spared
    // reading the locale's table of them (thousands of lines, a fifth of the window's start).
    // A table named by the user is read as usual. Set before SDL starts any thread.
    setenv("XCOMPOSEFILE", "/dev/null", 0);
    std::string opened;
    if (!opendriver(sdl, opened)) {
        return failwith(why, opened);
    }
    const char *const current = sdl.SDL_GetCurrentVideoDriver();
    const std::string_view driver = current != nullptr ? current : "";
    // Under X11 the window's pixels go through the server's shared memory, only the rectangles
    // that changed; SDL would otherwise send them through OpenGL, a whole texture a frame. Other
    // systems (Wayland) have no such surface of their own and keep SDL's way.
    if (driver == "x11") {
        sdl.SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    }
    SDL_Rect usable = {0, 0, pc::PICTURE_WIDTH, pc::PICTURE_HEIGHT};
    if (sdl.SDL_GetDisplayUsableBounds(0, &usable) != 0) {
        usable = {0, 0, pc::PICTURE_WIDTH, pc::PICTURE_HEIGHT};
    }
    const int scale = pc::wholescale(usable.w, usable.h);
    window.sdlwindow = sdl.SDL_CreateWindow(
        WINDOW_TITLE, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, scale * pc::PICTURE_WIDTH,
        scale * pc::PICTURE_HEIGHT, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (window.sdlwindow == nullptr) {
        const pc::Backend *const none = fail(why, "the window cannot be opened");
        sdl.SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return none;
    }
    const char *const display = std::getenv("DISPLAY");
    window.display = printable(display != nullptr ? display : "");
    const bool onx11 = x11::attach(window.sdlwindow, lostdisplay);
    if (onx11) {
        waitonconnection();
    }
    // SDL's own surface where it was asked for by its variable (as a test of SDL's way does).
    const char *const accelerated = std::getenv("SDL_FRAMEBUFFER_ACCELERATION");
    if (!opentarget(window.target, sdl, window.sdlwindow,
                    onx11 && (accelerated == nullptr || *accelerated == 0))) {
        const pc::Backend *const none = fail(why, "the window cannot be drawn in");
        sdl.SDL_DestroyWindow(window.sdlwindow);
        sdl.SDL_QuitSubSystem(SDL_INIT_VIDEO);
        window.sdlwindow = nullptr;
        return none;
    }
    sdl.SDL_StartTextInput();
    startpads(sdl);
    watchsignals();
    window.screen.blinkstart = pc::Clock::now();
    present();
    return &BACKEND;
}

} // namespace tavoline::window

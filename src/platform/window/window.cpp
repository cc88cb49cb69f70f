#include "platform/window/window.h"

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdlib>
#include <limits>
#include <poll.h>
#include <pthread.h>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/pc/companion.h"
#include "platform/pc/sdl.h"
#include "platform/pc/signals.h"
#include "platform/window/font.h"
#include "platform/window/keys.h"
#include "platform/window/layout.h"
#include "platform/window/picture.h"
#include "platform/window/textmode.h"

namespace tavoline::window {

namespace {

constexpr const char *WINDOW_TITLE = "Tavoline";

// How long the window system may go unheard while the game waits in short steps (a tune's
// notes, a millisecond at a time): a key or a close waits at most this long, a quarter of a
// 60 Hz frame, and the connection to the window system is read a few hundred times a second
// rather than a thousand.
constexpr auto EVENT_LOOK_INTERVAL = std::chrono::milliseconds(4);

struct Window {
    const pc::SdlLibrary *sdl = nullptr;
    Font font;
    SDL_Window *window = nullptr;
    SDL_Surface *surface = nullptr;  // the window's pixels, as SDL last gave them
    SDL_Surface *staging = nullptr;  // the picture as 0xAARRGGBB, where the window's are not
    Scaler scaler;                   // for the window's size when `surface` was given
    std::vector<std::uint32_t> dots; // 720x400, made when the window opens: none in a terminal
    DrawnText drawn;                 // what `dots` and the window's pixels show
    const unsigned char *cells = nullptr;
    Cursor cursor;
    Blinking blinking;
    pc::Clock::time_point blinkstart;
    BlinkPhase phase;
    pc::Clock::time_point lastlook; // the last time the window system's events were read
    bool redraw = true;             // the next frame is drawn whole: the window's pixels are new
    bool resend = false;            // the next frame is sent whole: the window system lost it
    bool swallowtext = false;       // the next text event belongs to a key already taken
};

Window w;

bool fullscreen() {
    return (w.sdl->SDL_GetWindowFlags(w.window) & SDL_WINDOW_FULLSCREEN) != 0;
}

// Pixels that can be written as the dots are: 32 bits, 0x..RRGGBB.
bool likethedots(const SDL_Surface &surface) {
    return surface.format->format == SDL_PIXELFORMAT_RGB888 ||
           surface.format->format == SDL_PIXELFORMAT_ARGB8888;
}

// Takes the window's pixels as SDL gives them now; a new surface (the first, or after a resize
// or a full-screen toggle) is drawn whole. False when there are none.
bool takesurface() {
    const pc::SdlLibrary &sdl = *w.sdl;
    SDL_Surface *const surface = sdl.SDL_GetWindowSurface(w.window);
    if (surface == nullptr) {
        return false;
    }
    if (surface == w.surface && surface->w == w.scaler.width && surface->h == w.scaler.height) {
        return true;
    }
    w.surface = surface;
    w.scaler = makescaler(surface->w, surface->h);
    w.redraw = true;
    if (w.staging != nullptr) {
        sdl.SDL_FreeSurface(w.staging);
        w.staging = nullptr;
    }
    if (!likethedots(*surface)) {
        // RGB888 has no alpha: copied over without blending.
        w.staging = sdl.SDL_CreateRGBSurfaceWithFormat(0, surface->w, surface->h, 32,
                                                       SDL_PIXELFORMAT_RGB888);
        if (w.staging == nullptr) {
            w.surface = nullptr;
            return false;
        }
    }
    return true;
}

// Draws what changed since the last frame and sends only that to the window system.
//
// Why the window's own surface and not SDL's renderer, measured with the window bench on Xvfb:
// a renderer must scale and present the whole picture every frame (its back buffer is not kept
// between frames), so with texture updates of only the changed cells it still took 0.24 s of
// CPU per 10 s of play with SDL's software renderer and 1.4 s with OpenGL on Mesa. The surface
// keeps its pixels, so a worm's move scales a few cells here and sends only their rectangles
// (through the X server's shared memory): about 0.02 s.
void present() {
    const pc::SdlLibrary &sdl = *w.sdl;
    if (!takesurface()) {
        return;
    }
    SDL_Surface &target = w.staging != nullptr ? *w.staging : *w.surface;
    auto *const pixels = static_cast<std::uint32_t *>(target.pixels);
    const int pitch = target.pitch / static_cast<int>(sizeof(std::uint32_t));
    std::array<SDL_Rect, TEXT_ROWS * MOST_RUNS> rects{};
    int count = 0;
    if (w.redraw) {
        // The bars around the picture, black.
        for (int y = 0; y < target.h; ++y) {
            std::fill_n(pixels + static_cast<std::ptrdiff_t>(y) * pitch, target.w, 0xFF000000u);
        }
        w.drawn.valid = false;
    }
    if (w.cells != nullptr) {
        const ChangedCells changed =
            drawchanged(w.font, w.cells, w.cursor, w.phase, w.drawn, w.dots.data());
        if (w.redraw) {
            scalearea(w.scaler, w.dots.data(), w.scaler.picture, pixels, pitch);
        } else {
            for (int row = 0; row < TEXT_ROWS; ++row) {
                const Runs runs = changedruns(changed[static_cast<std::size_t>(row)]);
                for (int i = 0; i < runs.count; ++i) {
                    const ColumnSpan &span = runs.spans[static_cast<std::size_t>(i)];
                    const Rect area =
                        shownarea(w.scaler, {.x = span.first * CELL_WIDTH_DOTS,
                                             .y = row * CELL_HEIGHT_LINES,
                                             .w = (span.last - span.first + 1) * CELL_WIDTH_DOTS,
                                             .h = CELL_HEIGHT_LINES});
                    if (area.w > 0 && area.h > 0) {
                        scalearea(w.scaler, w.dots.data(), area, pixels, pitch);
                        rects[static_cast<std::size_t>(count++)] = {area.x, area.y, area.w, area.h};
                    }
                }
            }
        }
    }
    if (w.redraw || w.resend) {
        rects[0] = {0, 0, target.w, target.h};
        count = 1;
    }
    w.redraw = false;
    w.resend = false;
    if (count == 0) {
        return;
    }
    if (w.staging != nullptr) {
        for (int i = 0; i < count; ++i) {
            SDL_Rect to = rects[static_cast<std::size_t>(i)];
            sdl.SDL_UpperBlit(w.staging, &rects[static_cast<std::size_t>(i)], w.surface, &to);
        }
    }
    sdl.SDL_UpdateWindowSurfaceRects(w.window, rects.data(), count);
}

void show(const unsigned char *cells, int cursorx, int cursory, bool cursorshown) {
    w.cells = cells;
    w.cursor = {.x = cursorx, .y = cursory, .shown = cursorshown};
    w.blinking = blinking(cells, w.cursor);
    w.phase = blinkphase(pc::Clock::now() - w.blinkstart);
    present();
}

void togglefullscreen() {
    const bool on = !fullscreen();
    w.sdl->SDL_SetWindowFullscreen(w.window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    w.sdl->SDL_ShowCursor(on ? SDL_DISABLE : SDL_ENABLE);
    w.redraw = true;
}

// Handles one event; true when it pushed a key.
bool handle(const SDL_Event &event) {
    const bool swallow = w.swallowtext;
    switch (event.type) {
    case SDL_QUIT:
        pc::finishbysignal(SIGINT);
    case SDL_USEREVENT: // a signal that ends the program, from the signal thread
        pc::finishbysignal(event.user.code);
    case SDL_WINDOWEVENT:
        switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            pc::finishbysignal(SIGINT);
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            w.redraw = true;
            present();
            break;
        // The window's pixels are kept: what the window system lost is sent again whole.
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_SHOWN:
            w.resend = true;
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

// Handles every event waiting; true when one pushed a key.
bool takeevents() {
    bool pushed = false;
    SDL_Event event;
    while (w.sdl->SDL_PollEvent(&event) != 0) {
        pushed = handle(event) || pushed;
    }
    return pushed;
}

// With the machine's companion watching descriptors, the longest the window's events go unread.
constexpr int WATCH_SLICE_MS = 4;

bool wait(pc::Clock::time_point deadline, bool untilkey) {
    const pc::SdlLibrary &sdl = *w.sdl;
    // SDL's wait takes what is waiting before it sleeps; only a deadline already past needs a
    // look of its own. Each look at the window system costs a score of system calls, and the
    // game waits a millisecond at a time while a tune plays: short waits close after a look
    // only sleep.
    bool pushed = false;
    if (pc::Clock::now() >= deadline) {
        w.lastlook = pc::Clock::now();
        pushed = takeevents();
    }
    for (;;) {
        const pc::Clock::time_point now = pc::Clock::now();
        const BlinkPhase phase = blinkphase(now - w.blinkstart);
        const bool turned = (w.blinking.cursor && phase.cursoron != w.phase.cursoron) ||
                            (w.blinking.text && phase.texton != w.phase.texton);
        w.phase = phase;
        if (turned) {
            present();
        }
        if ((untilkey && pushed) || now >= deadline) {
            return false;
        }
        // Woken only for the deadline, the companion's timers and what blinks: never for a
        // hidden cursor.
        pc::Clock::time_point wake = std::min(deadline, pc::companion::prepare());
        if (const pc::Watched &watched = pc::watched(); watched.count > 0) {
            // SDL's wait watches no descriptor of ours: the companion's (the network's) are
            // polled in short slices, and the window's events taken between them.
            pollfd fds[pc::MAX_WATCHED];
            std::copy(watched.fds, watched.fds + watched.count, fds);
            const long long ms = std::chrono::ceil<std::chrono::milliseconds>(wake - now).count();
            const int slice = static_cast<int>(std::clamp<long long>(ms, 0, WATCH_SLICE_MS));
            const int ready = poll(fds, static_cast<nfds_t>(watched.count), slice);
            w.lastlook = pc::Clock::now();
            pushed = takeevents() || pushed;
            if (pc::companion::handle(fds, ready > 0)) {
                return false; // a new picture for the machine to show
            }
            continue;
        }
        if (const auto turn = nextblinkturn(now - w.blinkstart, w.blinking);
            turn != std::chrono::nanoseconds::max()) {
            wake = std::min(wake, w.blinkstart + turn);
        }
        // Whole milliseconds, rounded up: SDL's wait is no finer, and waking a little late
        // costs nothing, since the delay clock keeps its own deadlines.
        const long long ms = std::chrono::ceil<std::chrono::milliseconds>(wake - now).count();
        const int timeout =
            static_cast<int>(std::clamp<long long>(ms, 1, std::numeric_limits<int>::max()));
        if (wake - now < EVENT_LOOK_INTERVAL && now - w.lastlook < EVENT_LOOK_INTERVAL) {
            std::this_thread::sleep_until(wake);
            continue;
        }
        w.lastlook = now;
        SDL_Event event;
        if (sdl.SDL_WaitEventTimeout(&event, timeout) != 0) {
            pushed = handle(event) || pushed;
        }
    }
}

void stop() {
    const pc::SdlLibrary &sdl = *w.sdl;
    if (w.staging != nullptr) {
        sdl.SDL_FreeSurface(w.staging);
    }
    sdl.SDL_DestroyWindow(w.window); // and its surface
    sdl.SDL_QuitSubSystem(SDL_INIT_VIDEO);
    w.staging = nullptr;
    w.surface = nullptr;
    w.window = nullptr;
}

constexpr pc::Backend BACKEND = {.show = show, .wait = wait, .stop = stop};

bool hasdisplay() {
    const char *x11 = std::getenv("DISPLAY");
    const char *wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 != nullptr && *x11 != 0) || (wayland != nullptr && *wayland != 0);
}

const pc::Backend *fail(std::string &why, const char *what) {
    why = std::string(what) + ": " + w.sdl->SDL_GetError();
    const sigset_t set = pc::endingsignals();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr); // nothing to give back yet: their own way
    return nullptr;
}

// The signals that end the program wait for this thread, which hands each to the game's thread
// as an event: the window's wait sleeps in SDL, which has no descriptor of ours to watch. The
// thread does nothing else; the window, the machine and the game stay on the game's thread.
void watchsignals() {
    const sigset_t set = pc::endingsignals();
    std::thread([set] {
        int sig = 0;
        while (sigwait(&set, &sig) == 0) {
            SDL_Event event{};
            event.type = SDL_USEREVENT;
            event.user.code = sig;
            w.sdl->SDL_PushEvent(&event);
        }
    }).detach();
}

} // namespace

const pc::Backend *start(std::string &why) {
    if (!hasdisplay()) {
        why = "no display for the window (neither DISPLAY nor WAYLAND_DISPLAY is set)";
        return nullptr;
    }
    if (!loadsystemfont(w.font, why)) {
        return nullptr;
    }
    w.dots.assign(SCREEN_PIXELS, 0);
    const char *missing = nullptr;
    w.sdl = pc::sdl(&missing);
    if (w.sdl == nullptr) {
        why = std::string("SDL2 cannot be loaded: ") + (missing != nullptr ? missing : "unknown");
        return nullptr;
    }
    const pc::SdlLibrary &sdl = *w.sdl;
    // Blocked before SDL starts threads of its own, which inherit the mask; taken by the signal
    // thread once the window's events can carry them.
    const sigset_t ending = pc::endingsignals();
    pthread_sigmask(SIG_BLOCK, &ending, nullptr);
    // The machine has its own handlers for Ctrl+C and the like; a text game lets the screen
    // saver come on.
    sdl.SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    sdl.SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    if (sdl.SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        return fail(why, "no window can be opened");
    }
    // Under X11 the window's pixels go through the server's shared memory, only the rectangles
    // that changed; SDL would otherwise send them through OpenGL, a whole texture a frame. Other
    // systems (Wayland) have no such surface of their own and keep SDL's way.
    const char *const driver = sdl.SDL_GetCurrentVideoDriver();
    if (driver != nullptr && std::string_view(driver) == "x11") {
        sdl.SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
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
        const pc::Backend *const none = fail(why, "the window cannot be opened");
        sdl.SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return none;
    }
    if (!takesurface()) {
        const pc::Backend *const none = fail(why, "the window cannot be drawn in");
        sdl.SDL_DestroyWindow(w.window);
        sdl.SDL_QuitSubSystem(SDL_INIT_VIDEO);
        w.window = nullptr;
        return none;
    }
    sdl.SDL_StartTextInput();
    watchsignals();
    w.blinkstart = pc::Clock::now();
    present();
    return &BACKEND;
}

} // namespace tavoline::window

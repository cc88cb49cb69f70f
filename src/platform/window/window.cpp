#include "platform/window/window.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <limits>
#include <poll.h>
#include <pthread.h>
#include <string_view>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/pc/companion.h"
#include "platform/pc/fontfile.h"
#include "platform/pc/layout.h"
#include "platform/pc/picture.h"
#include "platform/pc/sdl.h"
#include "platform/pc/signals.h"
#include "platform/pc/textmode.h"
#include "platform/window/keys.h"
#include "platform/window/x11.h"

namespace tavoline::window {

using pc::Blinking;
using pc::BlinkPhase;
using pc::ChangedAreas;
using pc::ChangedCells;
using pc::Cursor;
using pc::DrawnText;
using pc::Font;
using pc::KeyAction;
using pc::MOST_RUNS;
using pc::PICTURE_HEIGHT;
using pc::PICTURE_WIDTH;
using pc::Rect;
using pc::Scaler;
using pc::SCREEN_PIXELS;
using pc::TEXT_ROWS;

namespace {

constexpr const char *WINDOW_TITLE = "Tavoline";

// How long the window system may go unheard while the game waits in short steps (a tune's
// notes, a millisecond at a time): a key or a close waits at most this long, a quarter of a
// 60 Hz frame, and the connection to the window system is read a few hundred times a second
// rather than a thousand.
constexpr auto EVENT_LOOK_INTERVAL = std::chrono::milliseconds(4);

// Under X11 the wait sleeps on the X connection and SDL reads it only when something came. An
// input method's own connection (IBus, over D-Bus), which SDL reads at the same time, has its
// text by the key's release, an X event; it is looked at this often besides, whenever the game
// is awake anyway.
constexpr auto INPUT_METHOD_LOOK_INTERVAL = std::chrono::seconds(1);

// How long a wait that is not for a key may sleep without looking at the X connection, while the
// server's word that it has read the last frame is due (see waitx11).
constexpr auto BLIND_WAIT = std::chrono::milliseconds(250);

// SDL's video drivers that show nothing on any screen: taken only when asked for by name
// (SDL_VIDEODRIVER), as the tests do, never as SDL's fallback for a display that cannot be
// opened, which would play an unseen game.
constexpr std::string_view UNSEEN_DRIVERS[] = {"offscreen", "dummy", "evdev"};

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
    // Under X11: the wait sleeps on the connection itself (-1 elsewhere, where SDL's wait is
    // used), woken by the signal thread through `wake`, a pipe that carries the signal's number.
    int connection = -1;
    int wake[2] = {-1, -1};
    pc::Clock::time_point lastpump; // when SDL last read its connections
    bool lost = false;              // the display went away: nothing more is asked of it
    std::string display;            // the display's name, for the message when it goes away
    // Under X11, where the server can share memory with the program: the window's pixels are
    // ours in place of SDL's surface, sent without waiting for the server at every frame.
    bool shared = false;
    x11::SharedImage image;
    bool deferred = false; // a frame waits until the server has read the last one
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
    w.scaler = pc::makescaler(surface->w, surface->h);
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

// Takes the shared image for the window's size now; a new one (the first, or after a resize or
// a full-screen toggle) is drawn whole. False when the server cannot share one of that size.
bool takeimage() {
    int width = 0;
    int height = 0;
    w.sdl->SDL_GetWindowSize(w.window, &width, &height);
    if (w.image.pixels != nullptr && width == w.image.width && height == w.image.height) {
        return true;
    }
    if (!x11::makeimage(width, height, w.image)) {
        return false;
    }
    w.scaler = pc::makescaler(width, height);
    w.redraw = true;
    return true;
}

// The pixels a frame is drawn into.
struct Target {
    std::uint32_t *pixels = nullptr;
    int pitch = 0; // in pixels
    int width = 0;
    int height = 0;
};

// The window's pixels as they can be drawn into now: the shared image, else SDL's surface. False
// when there are none, or while the server still reads the last frame (this one is drawn as soon
// as it has).
bool taketarget(Target &target) {
    if (w.shared) {
        if (x11::sending()) {
            w.deferred = true;
            return false;
        }
        if (takeimage()) {
            target = {w.image.pixels, w.image.pitch, w.image.width, w.image.height};
            return true;
        }
        // No shared image of this size: SDL's surface from now on.
        x11::dropimage();
        w.image = {};
        w.shared = false;
    }
    if (!takesurface()) {
        return false;
    }
    const SDL_Surface &surface = w.staging != nullptr ? *w.staging : *w.surface;
    target = {static_cast<std::uint32_t *>(surface.pixels),
              surface.pitch / static_cast<int>(sizeof(std::uint32_t)), surface.w, surface.h};
    return true;
}

// Sends the rectangles of the window's pixels to the window system.
void send(SDL_Rect *rects, int count) {
    if (w.shared) {
        x11::send(rects, count);
        return;
    }
    if (w.staging != nullptr) {
        for (int i = 0; i < count; ++i) {
            SDL_Rect to = rects[i];
            w.sdl->SDL_UpperBlit(w.staging, &rects[i], w.surface, &to);
        }
    }
    w.sdl->SDL_UpdateWindowSurfaceRects(w.window, rects, count);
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
    Target target;
    if (!taketarget(target)) {
        return;
    }
    w.deferred = false;
    std::uint32_t *const pixels = target.pixels;
    const int pitch = target.pitch;
    std::array<SDL_Rect, TEXT_ROWS * MOST_RUNS> rects{};
    int count = 0;
    if (w.redraw) {
        // The bars around the picture, black.
        for (int y = 0; y < target.height; ++y) {
            std::fill_n(pixels + static_cast<std::ptrdiff_t>(y) * pitch, target.width, 0xFF000000u);
        }
        w.drawn.valid = false;
    }
    if (w.cells != nullptr) {
        const ChangedCells changed =
            pc::drawchanged(w.font, w.cells, w.cursor, w.phase, w.drawn, w.dots.data());
        if (w.redraw) {
            pc::scalearea(w.scaler, w.dots.data(), w.scaler.picture, pixels, pitch);
        } else {
            const ChangedAreas areas = pc::changedareas(w.scaler, changed);
            for (int i = 0; i < areas.count; ++i) {
                const Rect &area = areas.rects[static_cast<std::size_t>(i)];
                pc::scalearea(w.scaler, w.dots.data(), area, pixels, pitch);
                rects[static_cast<std::size_t>(count++)] = {area.x, area.y, area.w, area.h};
            }
        }
    }
    if (w.redraw || w.resend) {
        rects[0] = {0, 0, target.width, target.height};
        count = 1;
    }
    w.redraw = false;
    w.resend = false;
    if (count > 0) {
        send(rects.data(), count);
    }
}

void show(const unsigned char *cells, int cursorx, int cursory, bool cursorshown) {
    w.cells = cells;
    w.cursor = {.x = cursorx, .y = cursory, .shown = cursorshown};
    w.blinking = pc::blinking(cells, w.cursor);
    w.phase = pc::blinkphase(pc::Clock::now() - w.blinkstart);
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
    case SDL_SYSWMEVENT:
        // The server has read the last frame (SDL read its word): one that waited is drawn now.
        if (x11::completed(event) && w.deferred) {
            present();
        }
        return false;
    case SDL_TEXTINPUT: {
        w.swallowtext = false;
        if (swallow) {
            return false;
        }
        const std::vector<std::uint16_t> keys = pc::textkeys(event.text.text);
        for (const std::uint16_t key : keys) {
            pc::pushkey(key);
        }
        return !keys.empty();
    }
    default:
        return false;
    }
}

// Handles every event waiting; true when one pushed a key. SDL reads its connections once:
// SDL_PollEvent would read them again for every event it gives.
bool takeevents() {
    bool pushed = false;
    w.sdl->SDL_PumpEvents();
    SDL_Event event;
    while (w.sdl->SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
        pushed = handle(event) || pushed;
    }
    return pushed;
}

// With the machine's companion watching descriptors, the longest the window's events go unread.
constexpr int WATCH_SLICE_MS = 4;

// Draws again what blinks when it has turned since the last frame.
void blink(pc::Clock::time_point now) {
    const BlinkPhase phase = pc::blinkphase(now - w.blinkstart);
    const bool turned = (w.blinking.cursor && phase.cursoron != w.phase.cursoron) ||
                        (w.blinking.text && phase.texton != w.phase.texton);
    w.phase = phase;
    if (turned) {
        present();
    }
}

// The moment to wake at for `deadline`: sooner when something blinks, never for a hidden cursor.
pc::Clock::time_point wakeat(pc::Clock::time_point now, pc::Clock::time_point deadline) {
    pc::Clock::time_point wake = deadline;
    if (const auto turn = pc::nextblinkturn(now - w.blinkstart, w.blinking);
        turn != std::chrono::nanoseconds::max()) {
        wake = std::min(wake, w.blinkstart + turn);
    }
    return wake;
}

// Whole milliseconds from `now` to `wake`, rounded up, at least 1: poll's and SDL's waits are no
// finer, and waking a little late costs nothing, since the delay clock keeps its own deadlines.
int timeoutms(pc::Clock::time_point now, pc::Clock::time_point wake) {
    const long long ms = std::chrono::ceil<std::chrono::milliseconds>(wake - now).count();
    return static_cast<int>(std::clamp<long long>(ms, 1, std::numeric_limits<int>::max()));
}

// Under X11: what SDL asked of the server while it handled the events (a window manager's ping
// answered, an input method's focus) is sent at once; a frame sends its own.
bool takeeventsnow(pc::Clock::time_point now) {
    w.lastpump = now;
    const bool pushed = takeevents();
    x11::flush();
    return pushed;
}

// The wait under X11: one poll on the X connection and the signal thread's pipe, and SDL reads
// the connection only when something came (or Xlib has read it already). SDL's own wait is not
// used here: each event it takes while it waits makes it send its window a wake-up through a
// second connection of its own, which can reach the server after the window is destroyed at the
// end, and Xlib then ends the program with a BadWindow error instead of its status. It also
// reads the connection a score of times a frame for nothing.
//
// Right after a frame is sent the server's word that it has read it is due, a fraction of a
// millisecond later: a wait that is not for a key sleeps through it, on the pipe alone, and
// reads the connection when it ends, so that the frame costs one wake and not two. Nothing that
// comes meanwhile is late for the game, which takes its keys only after the wait; a close or an
// expose is late by BLIND_WAIT at most.
bool waitx11(pc::Clock::time_point deadline, bool untilkey) {
    bool pushed = false;
    bool looked = false; // the connection was looked at during this wait
    for (;;) {
        const pc::Clock::time_point now = pc::Clock::now();
        blink(now);
        if (x11::arrived(false) || now - w.lastpump >= INPUT_METHOD_LOOK_INTERVAL) {
            pushed = takeeventsnow(now) || pushed;
        }
        if (w.deferred && !x11::sending()) {
            present();
        }
        if ((untilkey && pushed) || (now >= deadline && looked)) {
            return false;
        }
        const bool blind = !untilkey && x11::sending();
        // A deadline already past looks at what is waiting, without sleeping. The companion's
        // timers (the network's) wake the wait too, and its descriptors are polled with ours.
        const pc::Clock::time_point due = pc::companion::prepare();
        int timeout = now >= deadline || now >= due
                          ? 0
                          : timeoutms(now, std::min(wakeat(now, deadline), due));
        if (blind) {
            timeout = std::min(timeout, static_cast<int>(BLIND_WAIT.count()));
        }
        const pc::Watched &watched = pc::watched();
        std::array<pollfd, 2 + pc::MAX_WATCHED> fds{};
        fds[0] = {w.wake[0], POLLIN, 0};
        fds[1] = {w.connection, blind ? short{0} : short{POLLIN}, 0};
        std::copy(watched.fds, watched.fds + watched.count, fds.begin() + 2);
        const int ready = poll(fds.data(), static_cast<nfds_t>(watched.count) + 2, timeout);
        looked = true;
        if (pc::companion::handle(fds.data() + 2, ready > 0)) {
            return false; // a new picture for the machine to show
        }
        if (ready > 0 && (fds[0].revents & POLLIN) != 0) {
            int sig = 0;
            if (read(w.wake[0], &sig, sizeof sig) == static_cast<ssize_t>(sizeof sig)) {
                pc::finishbysignal(sig);
            }
        }
        // Readable, or closed (Xlib then finds the connection broken): the server's word that it
        // has read the last frame is taken here, and SDL reads only what else came.
        if ((blind || (ready > 0 && fds[1].revents != 0)) && x11::arrived(true)) {
            pushed = takeeventsnow(pc::Clock::now()) || pushed;
        }
    }
}

bool wait(pc::Clock::time_point deadline, bool untilkey) {
    if (w.connection >= 0) {
        return waitx11(deadline, untilkey);
    }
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
        blink(now);
        if ((untilkey && pushed) || now >= deadline) {
            return false;
        }
        // Woken only for the deadline, the companion's timers and what blinks: never for a
        // hidden cursor.
        const pc::Clock::time_point wake =
            wakeat(now, std::min(deadline, pc::companion::prepare()));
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
        const int timeout = timeoutms(now, wake);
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
    if (w.lost) {
        return; // nothing left to give back, and Xlib would only fail again
    }
    const pc::SdlLibrary &sdl = *w.sdl;
    if (w.shared) {
        x11::dropimage();
        w.image = {};
        w.shared = false;
    }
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

// A name from the environment as a message shows it: what a terminal would take for its own
// (an escape sequence) is shown as '?'.
std::string printable(std::string_view text) {
    std::string out(text);
    for (char &c : out) {
        if (std::iscntrl(static_cast<unsigned char>(c)) != 0) {
            c = '?';
        }
    }
    return out;
}

// The displays that the environment names, as the message for a window that cannot be opened
// says them: ":0 (DISPLAY)", and "or wayland-0 (WAYLAND_DISPLAY)".
std::string nameddisplays() {
    std::string out;
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char *const value = std::getenv(name);
        if (value != nullptr && *value != 0) {
            out += (out.empty() ? "" : " or ") + printable(value) + " (" + name + ")";
        }
    }
    return out;
}

// SDL's video drivers for the displays that the environment names, in SDL's own order; SDL
// tries no other (SDL_VIDEODRIVER, when set, still has the last word).
std::string displaydrivers() {
    const char *const x11 = std::getenv("DISPLAY");
    const char *const wayland = std::getenv("WAYLAND_DISPLAY");
    std::string out = x11 != nullptr && *x11 != 0 ? "x11" : "";
    if (wayland != nullptr && *wayland != 0) {
        out += out.empty() ? "wayland" : ",wayland";
    }
    return out;
}

// True when SDL_VIDEODRIVER names `driver` (a list, split by commas, as SDL reads it).
bool askedfor(std::string_view driver) {
    const char *const asked = std::getenv("SDL_VIDEODRIVER");
    std::string_view list = asked != nullptr ? asked : "";
    while (!list.empty()) {
        const std::size_t comma = std::min(list.find(','), list.size());
        const std::string_view name = list.substr(0, comma);
        if (name.size() == driver.size() &&
            std::equal(name.begin(), name.end(), driver.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) ==
                       std::tolower(static_cast<unsigned char>(b));
            })) {
            return true;
        }
        list.remove_prefix(std::min(comma + 1, list.size()));
    }
    return false;
}

bool unseen(std::string_view driver) {
    return std::find(std::begin(UNSEEN_DRIVERS), std::end(UNSEEN_DRIVERS), driver) !=
           std::end(UNSEEN_DRIVERS);
}

const pc::Backend *failwith(std::string &why, std::string what) {
    why = std::move(what);
    const sigset_t set = pc::endingsignals();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr); // nothing to give back yet: their own way
    return nullptr;
}

const pc::Backend *fail(std::string &why, const char *what) {
    return failwith(why, std::string(what) + ": " + w.sdl->SDL_GetError());
}

// The X server went away under the game (it ended, or its connection broke): the way out runs
// without asking it anything more, the message follows the line on leaving, and the program ends
// as when its terminal goes away.
[[noreturn]] void lostdisplay() {
    w.lost = true;
    pc::stop();
    std::fprintf(stderr, "tavoline: the display %s went away\n", w.display.c_str());
    pc::finishbysignal(SIGHUP);
}

// The signals that end the program wait for this thread, which hands each to the game's thread:
// under X11 through the pipe that the wait sleeps on, elsewhere as an event, since the wait then
// sleeps in SDL, which has no descriptor of ours to watch. The thread does nothing else; the
// window, the machine and the game stay on the game's thread.
void watchsignals() {
    const sigset_t set = pc::endingsignals();
    const int wake = w.wake[1];
    std::thread([set, wake] {
        int sig = 0;
        while (sigwait(&set, &sig) == 0) {
            if (wake >= 0) {
                while (write(wake, &sig, sizeof sig) < 0 && errno == EINTR) {
                }
            } else {
                SDL_Event event{};
                event.type = SDL_USEREVENT;
                event.user.code = sig;
                w.sdl->SDL_PushEvent(&event);
            }
        }
    }).detach();
}

// Under X11 the wait sleeps on the X connection itself; elsewhere, or without a pipe, it sleeps
// in SDL.
void waitonconnection() {
    if (pipe2(w.wake, O_CLOEXEC) != 0) {
        w.wake[0] = w.wake[1] = -1;
        return;
    }
    w.connection = x11::connection();
}

} // namespace

const pc::Backend *start(std::string &why) {
    if (!hasdisplay()) {
        why = "no display for the window (neither DISPLAY nor WAYLAND_DISPLAY is set)";
        return nullptr;
    }
    if (!pc::loadsystemfont(w.font, why)) {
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
    const std::string drivers = displaydrivers();
    sdl.SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
    // The game's keys are single keys, never composed characters: Xlib's input method is spared
    // reading the locale's table of them (thousands of lines, a fifth of the window's start).
    // A table named by the user is read as usual. Set before SDL starts any thread.
    setenv("XCOMPOSEFILE", "/dev/null", 0);
    const char *const asked = std::getenv("SDL_VIDEODRIVER");
    const bool chosen = asked != nullptr && *asked != 0;
    if (sdl.SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        return chosen ? fail(why, "no window can be opened")
                      : failwith(why, "cannot open the display " + nameddisplays());
    }
    const char *const current = sdl.SDL_GetCurrentVideoDriver();
    const std::string_view driver = current != nullptr ? current : "";
    if (unseen(driver) && !askedfor(driver)) {
        sdl.SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return failwith(why, "cannot open the display " + nameddisplays());
    }
    // Under X11 the window's pixels go through the server's shared memory, only the rectangles
    // that changed; SDL would otherwise send them through OpenGL, a whole texture a frame. Other
    // systems (Wayland) have no such surface of their own and keep SDL's way.
    if (driver == "x11") {
        sdl.SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    }
    SDL_Rect usable = {0, 0, PICTURE_WIDTH, PICTURE_HEIGHT};
    if (sdl.SDL_GetDisplayUsableBounds(0, &usable) != 0) {
        usable = {0, 0, PICTURE_WIDTH, PICTURE_HEIGHT};
    }
    const int scale = pc::wholescale(usable.w, usable.h);
    w.window = sdl.SDL_CreateWindow(WINDOW_TITLE, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                    scale * PICTURE_WIDTH, scale * PICTURE_HEIGHT,
                                    SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (w.window == nullptr) {
        const pc::Backend *const none = fail(why, "the window cannot be opened");
        sdl.SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return none;
    }
    const char *const display = std::getenv("DISPLAY");
    w.display = printable(display != nullptr ? display : "");
    const bool onx11 = x11::attach(w.window, lostdisplay);
    if (onx11) {
        waitonconnection();
    }
    // SDL's own surface where it was asked for by its variable (as a test of SDL's way does).
    const char *const accelerated = std::getenv("SDL_FRAMEBUFFER_ACCELERATION");
    w.shared = onx11 && (accelerated == nullptr || *accelerated == 0) && takeimage();
    if (!w.shared && !takesurface()) {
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

#include "platform/window/x11.h"

#include <SDL_syswm.h>
#include <dlfcn.h>

namespace tavoline::window::x11 {

namespace {

// The shared library's name as Debian's libx11-6 ships it: the one SDL's X11 video has loaded
// already, so that opening it again only finds it.
constexpr const char *XLIB_LIBRARY_NAME = "libX11.so.6";

#define TAVOLINE_XLIB_FUNCTIONS(X)                                                                 \
    X(XSetIOErrorHandler)                                                                          \
    X(XEventsQueued)                                                                               \
    X(XFlush)

struct Xlib {
// NOLINTNEXTLINE(bugprone-macro-parentheses): a declaration, where a name cannot be parenthesised
#define TAVOLINE_XLIB_POINTER(name) decltype(&::name) name = nullptr;
    TAVOLINE_XLIB_FUNCTIONS(TAVOLINE_XLIB_POINTER)
#undef TAVOLINE_XLIB_POINTER
};

struct Connection {
    Xlib xlib;
    Display *display = nullptr; // SDL's connection; nullptr until attached
    void (*lost)() = nullptr;
};

Connection x;

// Loads the functions; the library stays loaded for the life of the process, as SDL's does.
bool loadxlib(Xlib &xlib) {
    void *const handle = dlopen(XLIB_LIBRARY_NAME, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        return false;
    }
    bool complete = true;
#define TAVOLINE_XLIB_LOOKUP(name)                                                                 \
    xlib.name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name));                         \
    complete = complete && xlib.name != nullptr;
    TAVOLINE_XLIB_FUNCTIONS(TAVOLINE_XLIB_LOOKUP)
#undef TAVOLINE_XLIB_LOOKUP
    return complete;
}

// Xlib's default ends the program at once with status 1, past the way out (the line on leaving,
// the best record, the recording's last line): the window's own way out runs instead. Xlib
// ends the program itself if this returns, so it never does.
int ioerror(Display *) {
    x.lost();
    return 0;
}

} // namespace

bool attach(SDL_Window *window, void (*lost)()) {
    const auto wminfo =
        reinterpret_cast<decltype(&::SDL_GetWindowWMInfo)>(pc::sdlfunction("SDL_GetWindowWMInfo"));
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (wminfo == nullptr || wminfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11 ||
        info.info.x11.display == nullptr || !loadxlib(x.xlib)) {
        return false;
    }
    x.display = info.info.x11.display;
    x.lost = lost;
    x.xlib.XSetIOErrorHandler(ioerror);
    return true;
}

int connection() {
    return ConnectionNumber(x.display);
}

bool queued() {
    return x.xlib.XEventsQueued(x.display, QueuedAlready) > 0;
}

void flush() {
    x.xlib.XFlush(x.display);
}

} // namespace tavoline::window::x11

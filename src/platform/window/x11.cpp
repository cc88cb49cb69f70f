#include "platform/window/x11.h"

#include <SDL_syswm.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/shm.h>
#include <bit>
#include <chrono>
#include <dlfcn.h>
#include <sys/ipc.h>
#include <sys/shm.h>

namespace tavoline::window::x11 {

namespace {

// The shared libraries' names as Debian's libx11-6 and libxext6 ship them: the ones SDL's X11
// video has loaded already, so that opening them again only finds them.
constexpr const char *XLIB_LIBRARY_NAME = "libX11.so.6";
constexpr const char *XEXT_LIBRARY_NAME = "libXext.so.6";

// A completion that never comes (a request the server refused) holds the picture no longer.
constexpr auto LONGEST_SEND = std::chrono::seconds(1);

#define TAVOLINE_XLIB_FUNCTIONS(X)                                                                 \
    X(XSetIOErrorHandler)                                                                          \
    X(XSetErrorHandler)                                                                            \
    X(XEventsQueued)                                                                               \
    X(XPeekEvent)                                                                                  \
    X(XNextEvent)                                                                                  \
    X(XFlush)                                                                                      \
    X(XSync)                                                                                       \
    X(XGetWindowAttributes)                                                                        \
    X(XCreateGC)                                                                                   \
    X(XFreeGC)

#define TAVOLINE_XEXT_FUNCTIONS(X)                                                                 \
    X(XShmQueryExtension)                                                                          \
    X(XShmGetEventBase)                                                                            \
    X(XShmCreateImage)                                                                             \
    X(XShmAttach)                                                                                  \
    X(XShmDetach)                                                                                  \
    X(XShmPutImage)

struct Xlib {
// NOLINTNEXTLINE(bugprone-macro-parentheses): a declaration, where a name cannot be parenthesised
#define TAVOLINE_XLIB_POINTER(name) decltype(&::name) name = nullptr;
    TAVOLINE_XLIB_FUNCTIONS(TAVOLINE_XLIB_POINTER)
    TAVOLINE_XEXT_FUNCTIONS(TAVOLINE_XLIB_POINTER)
#undef TAVOLINE_XLIB_POINTER
};

struct Connection {
    Xlib xlib;
    bool shm = false;           // libXext loaded and the server has MIT-SHM
    Display *display = nullptr; // SDL's connection; nullptr until attached
    ::Window window = 0;        // SDL's window on it
    void (*lost)() = nullptr;
    int completion = -1;     // the type of the server's ShmCompletion event
    GC gc = nullptr;         // for sending the image; made with the first image
    XImage *image = nullptr; // the shared image, or nullptr
    XShmSegmentInfo segment{};
    bool sending = false; // a send that the server has not yet said it has read
    std::chrono::steady_clock::time_point sent;
    bool refused = false;   // the server refused a request made under refusal()
    bool destroyed = false; // another client destroyed the window
    int (*otherwise)(Display *, XErrorEvent *) = nullptr; // the handler before ours
};

Connection x;

#define TAVOLINE_XLIB_LOOKUP(name)                                                                 \
    xlib.name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name));                         \
    complete = complete && xlib.name != nullptr;

// Loads Xlib's functions, and those of its shared-memory extension where it can (`shm`); the
// libraries stay loaded for the life of the process, as SDL's do.
bool loadxlib(Xlib &xlib, bool &shm) {
    void *handle = dlopen(XLIB_LIBRARY_NAME, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        return false;
    }
    bool complete = true;
    TAVOLINE_XLIB_FUNCTIONS(TAVOLINE_XLIB_LOOKUP)
    if (!complete) {
        return false;
    }
    handle = dlopen(XEXT_LIBRARY_NAME, RTLD_NOW | RTLD_LOCAL);
    if (handle != nullptr) {
        TAVOLINE_XEXT_FUNCTIONS(TAVOLINE_XLIB_LOOKUP)
        shm = complete;
    }
    return true;
}

#undef TAVOLINE_XLIB_LOOKUP

// Xlib's default ends the program at once with status 1, past the way out (the line on leaving,
// the best score, the recording's last line): the window's own way out runs instead. Xlib
// ends the program itself if this returns, so it never does.
int ioerror(Display *) {
    x.lost();
    return 0;
}

// The window destroyed by another client (`xdotool windowclose`): the requests that SDL and we
// still make of it fail, and Xlib's default handler would end the program with status 1 and its
// report of the error, past the way out. Those errors, and any once the window is gone, are
// noted instead, and the wait ends the game as a close does; any other goes to the handler
// before ours.
int windowerror(Display *display, XErrorEvent *error) {
    if (x.destroyed || error->resourceid == x.window) {
        x.destroyed = true;
        return 0;
    }
    return x.otherwise != nullptr ? x.otherwise(display, error) : 0;
}

// Notes an error of the server's for the requests made under it, where Xlib's default handler
// would end the program.
int refusal(Display *, XErrorEvent *) {
    x.refused = true;
    return 0;
}

// The image's pixels are 32-bit 0x..RRGGBB in this machine's byte order, as the dots are.
bool likethedots(const XImage &image, const Visual &visual) {
    const int order = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
    return image.bits_per_pixel == 32 && image.byte_order == order && visual.red_mask == 0xFF0000 &&
           visual.green_mask == 0x00FF00 && visual.blue_mask == 0x0000FF;
}

// Destroys an image whose data is the shared segment (or none), which is not Xlib's to free.
void destroy(XImage *image) {
    image->data = nullptr;
    XDestroyImage(image);
}

void freeimage() {
    if (x.image == nullptr) {
        return;
    }
    // The server detaches after the sends before it: none is cut short.
    x.xlib.XShmDetach(x.display, &x.segment);
    destroy(x.image);
    shmdt(x.segment.shmaddr);
    x.image = nullptr;
    x.segment = {};
}

} // namespace

bool attach(SDL_Window *window, void (*lost)()) {
    const auto wminfo =
        reinterpret_cast<decltype(&::SDL_GetWindowWMInfo)>(pc::sdlfunction("SDL_GetWindowWMInfo"));
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (wminfo == nullptr || wminfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11 ||
        info.info.x11.display == nullptr || !loadxlib(x.xlib, x.shm)) {
        return false;
    }
    x.display = info.info.x11.display;
    x.window = info.info.x11.window;
    x.lost = lost;
    x.xlib.XSetIOErrorHandler(ioerror);
    x.otherwise = x.xlib.XSetErrorHandler(windowerror);
    x.shm = x.shm && x.xlib.XShmQueryExtension(x.display) == True;
    return true;
}

int connection() {
    return ConnectionNumber(x.display);
}

bool arrived(bool read) {
    if (read) {
        x.xlib.XEventsQueued(x.display, QueuedAfterReading);
    }
    // Only the head of the queue, which Xlib gives without reading (XCheckTypedEvent would read
    // the connection three times over when the queue lacks one); a completion behind another
    // event reaches us through SDL (completed()).
    while (x.xlib.XEventsQueued(x.display, QueuedAlready) > 0) {
        XEvent event;
        x.xlib.XPeekEvent(x.display, &event);
        if (event.type == DestroyNotify && event.xdestroywindow.window == x.window) {
            x.destroyed = true;
        }
        if (event.type != x.completion) {
            return true;
        }
        x.xlib.XNextEvent(x.display, &event);
        x.sending = false;
    }
    return false;
}

void flush() {
    x.xlib.XFlush(x.display);
}

bool makeimage(int width, int height, SharedImage &image) {
    freeimage();
    image = {};
    XWindowAttributes attributes{};
    if (!x.shm || width <= 0 || height <= 0 ||
        x.xlib.XGetWindowAttributes(x.display, x.window, &attributes) == 0 ||
        attributes.visual == nullptr) {
        return false;
    }
    XImage *const made = x.xlib.XShmCreateImage(
        x.display, attributes.visual, static_cast<unsigned>(attributes.depth), ZPixmap, nullptr,
        &x.segment, static_cast<unsigned>(width), static_cast<unsigned>(height));
    if (made == nullptr) {
        return false;
    }
    if (!likethedots(*made, *attributes.visual)) {
        destroy(made);
        return false;
    }
    const auto bytes =
        static_cast<std::size_t>(made->bytes_per_line) * static_cast<std::size_t>(height);
    // For this user alone: the server reads it as root or as this same user.
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    void *const memory = id >= 0 ? shmat(id, nullptr, 0) : nullptr;
    if (id >= 0) {
        // Gone once both ends let go of it, however the program ends.
        shmctl(id, IPC_RMID, nullptr);
    }
    // shmat says it failed with (void *)-1.
    if (memory == nullptr ||
        memory == reinterpret_cast<void *>(-1)) { // NOLINT(performance-no-int-to-ptr)
        destroy(made);
        return false;
    }
    x.segment.shmid = id;
    x.segment.shmaddr = static_cast<char *>(memory);
    x.segment.readOnly = False;
    made->data = x.segment.shmaddr;
    // A server on another machine cannot attach the memory: its refusal comes back by the sync.
    x.refused = false;
    const auto before = x.xlib.XSetErrorHandler(refusal);
    const bool attached = x.xlib.XShmAttach(x.display, &x.segment) == True;
    x.xlib.XSync(x.display, False);
    x.xlib.XSetErrorHandler(before);
    if (!attached || x.refused) {
        destroy(made);
        shmdt(memory);
        x.segment = {};
        return false;
    }
    x.image = made;
    if (x.gc == nullptr) {
        x.gc = x.xlib.XCreateGC(x.display, x.window, 0, nullptr);
        x.completion = x.xlib.XShmGetEventBase(x.display) + ShmCompletion;
        // The server's completion is an X event that SDL passes on only when asked to (and then
        // every X event, the window's destruction among them).
        if (const pc::SdlLibrary *const sdl = pc::sdl()) {
            sdl->SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
        }
    }
    image = {.pixels = static_cast<std::uint32_t *>(memory),
             .pitch = made->bytes_per_line / 4,
             .width = width,
             .height = height};
    return true;
}

void send(const SDL_Rect *rects, int count) {
    if (x.image == nullptr || count <= 0) {
        return;
    }
    for (int i = 0; i < count; ++i) {
        const SDL_Rect &r = rects[i];
        x.xlib.XShmPutImage(x.display, x.window, x.gc, x.image, r.x, r.y, r.x, r.y,
                            static_cast<unsigned>(r.w), static_cast<unsigned>(r.h),
                            i == count - 1 ? True : False);
    }
    x.sending = true;
    x.sent = std::chrono::steady_clock::now();
    x.xlib.XFlush(x.display);
}

bool sending() {
    if (x.sending && std::chrono::steady_clock::now() - x.sent > LONGEST_SEND) {
        x.sending = false;
    }
    return x.sending;
}

bool completed(const SDL_Event &event) {
    if (event.type != SDL_SYSWMEVENT || event.syswm.msg == nullptr ||
        event.syswm.msg->subsystem != SDL_SYSWM_X11) {
        return false;
    }
    const XEvent &xevent = event.syswm.msg->msg.x11.event;
    if (xevent.type == DestroyNotify && xevent.xdestroywindow.window == x.window) {
        x.destroyed = true;
    }
    if (xevent.type != x.completion) {
        return false;
    }
    x.sending = false;
    return true;
}

bool destroyed() {
    return x.destroyed;
}

void dropimage() {
    freeimage();
    if (x.gc != nullptr) {
        x.xlib.XFreeGC(x.display, x.gc);
        x.gc = nullptr;
    }
}

} // namespace tavoline::window::x11

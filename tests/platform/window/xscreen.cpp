#include "xscreen.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/pc/cp437.h"
#include "platform/pc/layout.h"
#include "platform/pc/palette.h"
#include "platform/pc/textmode.h"
#include "platform/pc/utf8.h"
#include "support/spawn.h"

namespace tavoline::testing {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

Display *dpy(void *d) {
    return static_cast<Display *>(d);
}

pid_t spawn(const std::vector<std::string> &argv, const std::vector<std::string> &env, int stdoutfd,
            int stderrfd) {
    return spawnprogram(argv, env, {"WAYLAND_DISPLAY"}, stdoutfd, stderrfd);
}

// A window may go between listing it and asking about it (SDL makes and drops windows of its
// own while it starts): the request fails, and the caller sees it fail, rather than exit.
int ignoreerror(Display *, XErrorEvent *) {
    return 0;
}

// The nearest of the 16 PC colours to a pixel.
int nearestcolour(std::uint32_t pixel) {
    int best = 0;
    long bestdistance = -1;
    for (int c = 0; c < 16; ++c) {
        const std::uint32_t rgb = pc::pcrgb(c);
        long d = 0;
        for (int shift = 0; shift <= 16; shift += 8) {
            const long delta = static_cast<long>((pixel >> shift) & 0xFF) -
                               static_cast<long>((rgb >> shift) & 0xFF);
            d += delta * delta;
        }
        if (bestdistance < 0 || d < bestdistance) {
            best = c;
            bestdistance = d;
        }
    }
    return best;
}

} // namespace

XScreen::XScreen(const std::string &program, const std::vector<std::string> &arguments,
                 const std::vector<std::string> &environment) {
    std::string why;
    if (!pc::loadsystemfont(font_, why)) {
        error_ = why;
        return;
    }
    // The server picks a free display and writes its number on the pipe.
    int pipefd[2];
    if (pipe2(pipefd, O_CLOEXEC) != 0) {
        error_ = "no pipe";
        return;
    }
    fcntl(pipefd[1], F_SETFD, 0);
    const int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
    server_ = spawn({"Xvfb", "-displayfd", std::to_string(pipefd[1]), "-screen", "0", "1280x800x24",
                     "-nolisten", "tcp"},
                    {}, -1, quiet);
    ::close(quiet);
    ::close(pipefd[1]);
    std::string number;
    const Clock::time_point deadline = Clock::now() + 15s;
    while (Clock::now() < deadline && number.find('\n') == std::string::npos) {
        pollfd p = {pipefd[0], POLLIN, 0};
        if (poll(&p, 1, 100) > 0) {
            char buffer[16];
            const ssize_t n = read(pipefd[0], buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            number.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(pipefd[0]);
    if (server_ < 0 || number.empty()) {
        error_ = "Xvfb did not start";
        return;
    }
    // Appended in place: GCC 12 warns of an overlap (-Wrestrict, its bug 105651) in the inlined
    // ":" + std::string, which copies nothing that overlaps.
    std::string name = ":";
    name += number.substr(0, number.find('\n'));
    name_ = name;
    display_ = XOpenDisplay(name.c_str());
    if (display_ == nullptr) {
        error_ = "cannot connect to " + name;
        return;
    }
    XSetErrorHandler(ignoreerror);
    char path[] = "/tmp/tavoline_window_e2e_XXXXXX";
    const int errfd = mkstemp(path);
    stderrpath_ = path;
    char outpath[] = "/tmp/tavoline_window_e2e_XXXXXX";
    const int outfd = mkstemp(outpath);
    stdoutpath_ = outpath;
    std::vector<std::string> argv = {program, "--window"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // No leak check in a sanitizer build: the D-Bus and X libraries that SDL loads keep allocations
    // for the life of the process, and SDL unloads them before the check could tell whose they are.
    const char *sanitizer = std::getenv("ASAN_OPTIONS");
    const std::string asan = std::string(sanitizer != nullptr ? sanitizer : "") +
                             (sanitizer != nullptr && *sanitizer != 0 ? ":" : "") +
                             "detect_leaks=0";
    // The best score in a folder of this run's own unless the test gives one: never the account's.
    char state[] = "/tmp/tavoline_window_state_XXXXXX";
    if (mkdtemp(state) == nullptr) {
        error_ = "no folder for the best score";
        return;
    }
    statepath_ = state;
    std::vector<std::string> env = environment;
    // The test's own variables first: the first of a name is the one a program reads.
    for (const std::string &standard : {"DISPLAY=" + name, std::string("SDL_AUDIODRIVER=dummy"),
                                        "ASAN_OPTIONS=" + asan, "XDG_STATE_HOME=" + statepath_}) {
        const std::string named = standard.substr(0, standard.find('=') + 1);
        if (std::none_of(environment.begin(), environment.end(),
                         [&](const std::string &e) { return e.rfind(named, 0) == 0; })) {
            env.push_back(standard);
        }
    }
    started_ = Clock::now();
    program_ = spawn(argv, env, outfd, errfd);
    ::close(errfd);
    ::close(outfd);
}

XScreen::~XScreen() {
    if (program_ > 0) {
        kill(program_, SIGKILL);
        waitpid(program_, nullptr, 0);
    }
    if (display_ != nullptr) {
        XCloseDisplay(dpy(display_));
    }
    if (server_ > 0) {
        kill(server_, SIGTERM);
        waitpid(server_, nullptr, 0);
    }
    if (!stderrpath_.empty()) {
        unlink(stderrpath_.c_str());
    }
    if (!stdoutpath_.empty()) {
        unlink(stdoutpath_.c_str());
    }
    if (!statepath_.empty()) {
        std::error_code error;
        std::filesystem::remove_all(statepath_, error);
    }
}

bool XScreen::waitforwindow(std::chrono::milliseconds deadline) {
    if (display_ == nullptr) {
        return false;
    }
    Display *const d = dpy(display_);
    const Atom pidatom = XInternAtom(d, "_NET_WM_PID", False);
    const Clock::time_point end = Clock::now() + deadline;
    while (Clock::now() < end) {
        Window root = 0;
        Window parent = 0;
        Window *children = nullptr;
        unsigned count = 0;
        if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count) != 0) {
            for (unsigned i = 0; i < count && window_ == 0; ++i) {
                Atom type = 0;
                int format = 0;
                unsigned long items = 0;
                unsigned long after = 0;
                unsigned char *value = nullptr;
                XWindowAttributes attributes;
                if (XGetWindowProperty(d, children[i], pidatom, 0, 1, False, XA_CARDINAL, &type,
                                       &format, &items, &after, &value) == Success &&
                    value != nullptr && items == 1 &&
                    static_cast<pid_t>(*reinterpret_cast<unsigned long *>(value)) == program_ &&
                    XGetWindowAttributes(d, children[i], &attributes) != 0 &&
                    attributes.map_state == IsViewable) {
                    window_ = children[i];
                }
                if (value != nullptr) {
                    XFree(value);
                }
            }
            if (children != nullptr) {
                XFree(children);
            }
        }
        if (window_ != 0) {
            // No window manager: the keys go where the focus is put.
            XSetInputFocus(d, window_, RevertToPointerRoot, CurrentTime);
            XSync(d, False);
            return true;
        }
        int status = 0;
        if (waitpid(program_, &status, WNOHANG) == program_) {
            program_ = -1;
            error_ = "the program ended before its window showed: " + stderrtext();
            return false;
        }
        std::this_thread::sleep_for(poll_);
    }
    error_ = "no window";
    return false;
}

ReadScreen XScreen::screen(const std::vector<int> &rows) const {
    if (window_ == 0) {
        return {};
    }
    Display *const d = dpy(display_);
    XWindowAttributes attributes;
    if (XGetWindowAttributes(d, window_, &attributes) == 0) {
        // SDL may make its window afresh to give it a surface of its own: the one found is gone.
        window_ = 0;
        if (!const_cast<XScreen *>(this)->waitforwindow(std::chrono::seconds(2)) ||
            XGetWindowAttributes(d, window_, &attributes) == 0) {
            return {};
        }
    }
    XImage *const image = XGetImage(d, window_, 0, 0, static_cast<unsigned>(attributes.width),
                                    static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (image == nullptr) {
        return {};
    }
    const pc::Rect r = pc::picturerect(attributes.width, attributes.height);
    ReadScreen s(pc::TEXT_ROWS, std::vector<ReadCell>(pc::TEXT_COLUMNS));
    for (int row = 0; row < pc::TEXT_ROWS; ++row) {
        if (!rows.empty() && std::find(rows.begin(), rows.end(), row) == rows.end()) {
            continue;
        }
        for (int column = 0; column < pc::TEXT_COLUMNS; ++column) {
            // Each dot sampled at its centre, as the picture's scale puts it.
            int dots[pc::CELL_HEIGHT_LINES][pc::CELL_WIDTH_DOTS] = {};
            int counts[16] = {};
            for (int line = 0; line < pc::CELL_HEIGHT_LINES; ++line) {
                for (int dot = 0; dot < pc::CELL_WIDTH_DOTS; ++dot) {
                    const double fx =
                        (column * pc::CELL_WIDTH_DOTS + dot + 0.5) / pc::SCREEN_WIDTH_DOTS;
                    const double fy =
                        (row * pc::CELL_HEIGHT_LINES + line + 0.5) / pc::SCREEN_HEIGHT_LINES;
                    const int x = r.x + static_cast<int>(fx * r.w);
                    const int y = r.y + static_cast<int>(fy * r.h);
                    const int c = nearestcolour(static_cast<std::uint32_t>(XGetPixel(image, x, y)));
                    dots[line][dot] = c;
                    ++counts[c];
                }
            }
            ReadCell &cell = s[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
            int bg = 0;
            int fg = -1;
            for (int c = 0; c < 16; ++c) {
                if (counts[c] > counts[bg]) {
                    bg = c;
                }
            }
            for (int c = 0; c < 16; ++c) {
                if (c != bg && counts[c] > 0 && (fg < 0 || counts[c] > counts[fg])) {
                    fg = c;
                }
            }
            cell.bg = bg;
            cell.fg = fg;
            if (fg < 0) {
                cell.code = ' ';
                continue;
            }
            // The glyph with the fewest dots unlike those read; blank cells read as spaces.
            int best = ' ';
            int bestmiss = pc::CELL_WIDTH_DOTS * pc::CELL_HEIGHT_LINES + 1;
            for (int code = 1; code < 256; ++code) {
                int miss = 0;
                for (int line = 0; line < pc::CELL_HEIGHT_LINES; ++line) {
                    const unsigned bits =
                        pc::glyphrow9(font_, static_cast<unsigned char>(code), line);
                    for (int dot = 0; dot < pc::CELL_WIDTH_DOTS; ++dot) {
                        const bool on = ((bits >> (pc::CELL_WIDTH_DOTS - 1 - dot)) & 1) != 0;
                        miss += on != (dots[line][dot] == fg) ? 1 : 0;
                    }
                }
                if (miss < bestmiss) {
                    best = code;
                    bestmiss = miss;
                }
            }
            cell.code = static_cast<unsigned char>(best);
        }
    }
    XDestroyImage(image);
    return s;
}

std::string XScreen::text(const ReadScreen &s, int c, int r, int n) {
    std::string out;
    if (r < 0 || r >= static_cast<int>(s.size())) {
        return out;
    }
    for (int i = c; i < c + n && i < pc::TEXT_COLUMNS; ++i) {
        out += pc::utf8(
            pc::cp437tounicode(s[static_cast<std::size_t>(r)][static_cast<std::size_t>(i)].code));
    }
    return out;
}

bool XScreen::waitfor(const std::function<bool(const ReadScreen &)> &done,
                      std::chrono::milliseconds deadline) const {
    const Clock::time_point end = Clock::now() + deadline;
    do {
        const ReadScreen s = screen();
        if (!s.empty() && done(s)) {
            return true;
        }
        std::this_thread::sleep_for(poll_);
    } while (Clock::now() < end);
    return false;
}

bool XScreen::waitfortext(int c, int r, const std::string &want,
                          std::chrono::milliseconds deadline) const {
    return waitfor(
        [&](const ReadScreen &s) { return text(s, c, r, static_cast<int>(want.size())) == want; },
        deadline);
}

void XScreen::key(const char *keysym) const {
    if (display_ == nullptr) {
        return;
    }
    Display *const d = dpy(display_);
    const KeyCode code = XKeysymToKeycode(d, XStringToKeysym(keysym));
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XTestFakeKeyEvent(d, code, False, CurrentTime);
    XSync(d, False);
}

void XScreen::close() const {
    if (window_ == 0) {
        return;
    }
    Display *const d = dpy(display_);
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window_;
    event.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, window_, False, NoEventMask, &event);
    XSync(d, False);
}

void XScreen::destroy() const {
    if (window_ == 0) {
        return;
    }
    Display *const d = dpy(display_);
    XDestroyWindow(d, window_);
    XSync(d, False);
}

void XScreen::resize(int width, int height) const {
    if (window_ == 0) {
        return;
    }
    Display *const d = dpy(display_);
    // At the top left, so that all of it stays on the screen, where its pixels can be read.
    XMoveResizeWindow(d, window_, 0, 0, static_cast<unsigned>(width),
                      static_cast<unsigned>(height));
    XSync(d, False);
}

void XScreen::cover(std::chrono::milliseconds howlong) const {
    if (window_ == 0) {
        return;
    }
    Display *const d = dpy(display_);
    XWindowAttributes attributes;
    if (XGetWindowAttributes(d, window_, &attributes) == 0) {
        return;
    }
    XSetWindowAttributes set = {};
    set.override_redirect = True;
    set.background_pixel = WhitePixel(d, DefaultScreen(d));
    const Window over = XCreateWindow(
        d, DefaultRootWindow(d), attributes.x, attributes.y,
        static_cast<unsigned>(attributes.width / 2), static_cast<unsigned>(attributes.height / 2),
        0, CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &set);
    XMapRaised(d, over);
    XSync(d, False);
    std::this_thread::sleep_for(howlong);
    XDestroyWindow(d, over);
    XSync(d, False);
}

int XScreen::waitforexit(std::chrono::milliseconds deadline) {
    const Clock::time_point end = Clock::now() + deadline;
    while (program_ > 0) {
        int status = 0;
        const pid_t done = waitpid(program_, &status, WNOHANG);
        if (done == program_) {
            program_ = -1;
            return status;
        }
        if (done < 0 && errno != EINTR) {
            return -1;
        }
        if (Clock::now() >= end) {
            return -1;
        }
        std::this_thread::sleep_for(poll_);
    }
    return -1;
}

namespace {

std::string filetext(const std::string &path) {
    std::string out;
    if (FILE *f = std::fopen(path.c_str(), "r")) {
        char buffer[4096];
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
            out.append(buffer, n);
        }
        std::fclose(f);
    }
    return out;
}

} // namespace

std::string XScreen::stderrtext() const {
    return filetext(stderrpath_);
}

std::string XScreen::stdouttext() const {
    return filetext(stdoutpath_);
}

void XScreen::killserver() {
    // This end's own connection is closed first, while the server can still answer it; nothing
    // more is read from the screen after.
    if (display_ != nullptr) {
        XCloseDisplay(dpy(display_));
        display_ = nullptr;
        window_ = 0;
    }
    if (server_ > 0) {
        kill(server_, SIGKILL);
        waitpid(server_, nullptr, 0);
        server_ = -1;
        // A server killed leaves its socket and its lock behind; the number was this server's.
        const std::string number = name_.substr(1);
        unlink(("/tmp/.X11-unix/X" + number).c_str());
        unlink(("/tmp/.X" + number + "-lock").c_str());
    }
}

} // namespace tavoline::testing

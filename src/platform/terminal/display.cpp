// The display thread plays the part of the PC's video adapter: it reads the cell memory the game
// writes and hands the cells that changed to curses, which sends the terminal the least it can.
// It draws when the game starts to wait (a delay, a key read), so that a move reaches the terminal
// the moment it is made, at most about 60 times a second, and a few times a second besides, so
// that nothing written is ever left unseen. It is the only thread that calls curses.
#include <atomic>
#include <chrono>
#include <clocale>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <future>
#include <langinfo.h>
#include <mutex>
#include <string>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>
#include <vector>

// The seam first: curses defines macros named like some of its functions (getch).
#include "platform/platform.h"
#include "platform/terminal/colours.h"
#include "platform/terminal/cp437.h"
#include "platform/terminal/internal.h"

#include <ncursesw/curses.h>

namespace tavoline::terminal {

namespace {

constexpr auto FRAME_INTERVAL = std::chrono::microseconds(16667); // about 60 frames a second
// Frames nobody asked for: slow, as nothing is drawn in them unless the game wrote and never
// waited, which it does not do for long.
constexpr auto IDLE_INTERVAL = std::chrono::milliseconds(250);
// The game parks the cursor here to put it out of the way; the display hides it there.
constexpr int PARKED_X = 80;
constexpr int PARKED_Y = 25;
constexpr std::uint32_t NOT_SHOWN = 0xFFFFFFFF; // no cell has this value

struct Requests {
    bool resize = false;
    bool suspend = false;
    bool resume = false;
    bool stop = false;
    int done = 0; // counts suspend and resume requests carried out
};

struct Display {
    std::thread thread;
    std::mutex mutex; // guards requests
    std::condition_variable wake;
    std::condition_variable donecv;
    Requests requests;

    // The game waits on these while the terminal is too small.
    std::mutex roommutex;
    std::condition_variable roomcv;
    bool toosmall = false;
    std::atomic<bool> toosmallflag{false};

    std::atomic<int> cursorx{1};
    std::atomic<int> cursory{1};
    // Set by the game's thread when it starts to wait; the display draws a frame and clears it.
    std::atomic<bool> framewanted{false};

    // Owned by the display thread.
    SCREEN *screen = nullptr;
    FILE *in = nullptr;
    FILE *out = nullptr;
    int outfd = -1;
    ColourDepth depth = ColourDepth::none;
    bool unicode = true;
    std::vector<int> pairofattr = std::vector<int>(256, -1);
    int nextpair = 1;
    std::uint32_t shown[SCREEN_CELLS] = {};
    bool smallshown = false;
    bool suspended = false;
    int shownx = 0; // where the cursor was last put, 0 when hidden
    int showny = 0;

    char restore[256] = {};
    std::size_t restorelength = 0;
};

// Never destroyed: the signal thread may still use it while the program exits.
Display &display = *new Display;

void appendrestore(const char *capname) {
    const char *cap = tigetstr(capname);
    if (cap == nullptr || cap == reinterpret_cast<char *>(-1)) {
        return;
    }
    const std::size_t n = std::strlen(cap);
    if (display.restorelength + n < sizeof display.restore) {
        std::memcpy(display.restore + display.restorelength, cap, n);
        display.restorelength += n;
    }
}

void forgetshown() {
    for (std::uint32_t &cell : display.shown) {
        cell = NOT_SHOWN;
    }
    display.smallshown = false;
    display.shownx = -1; // neither shown nor hidden: set afresh by the next frame
    display.showny = -1;
}

int pairfor(unsigned char attribute, const TermColours &colours) {
    if (display.depth == ColourDepth::none) {
        return 0;
    }
    int &pair = display.pairofattr[attribute & 0x7F];
    if (pair < 0) {
        if (display.nextpair >= COLOR_PAIRS) {
            return 0; // more colour pairs than the terminal keeps: the game never gets here
        }
        pair = display.nextpair++;
        init_extended_pair(pair, colours.fg, colours.bg);
    }
    return pair;
}

// Without a UTF-8 locale, curses' line-drawing set stands in for the glyphs the game uses.
chtype asciiglyph(unsigned char code) {
    if (code >= 32 && code < 127) {
        return code;
    }
    switch (code) {
    case 219:
    case 220:
    case 221:
    case 222:
    case 223:
        return ACS_BLOCK;
    case 24:
        return ACS_UARROW;
    case 25:
        return ACS_DARROW;
    case 26:
        return ACS_RARROW;
    case 27:
        return ACS_LARROW;
    case 0:
    case 255:
        return ' ';
    default:
        return '?';
    }
}

void drawcell(int y, int x, unsigned char code, unsigned char attribute) {
    const TermColours colours = terminalcolours(attribute, display.depth);
    attr_t attrs = A_NORMAL;
    if (colours.bold) {
        attrs |= A_BOLD;
    }
    if (colours.reverse) {
        attrs |= A_REVERSE;
    }
    if (colours.blink) {
        attrs |= A_BLINK;
    }
    int pair = pairfor(attribute, colours);
    if (display.unicode) {
        const wchar_t glyph[2] = {static_cast<wchar_t>(cp437tounicode(code)), L'\0'};
        cchar_t cell;
        setcchar(&cell, glyph, attrs, 0, &pair);
        mvadd_wch(y, x, &cell);
    } else {
        attr_set(attrs, 0, &pair);
        mvaddch(y, x, asciiglyph(code));
        attr_set(A_NORMAL, 0, nullptr);
    }
}

// Words of `text` on as many centred lines as the terminal is wide.
void drawsmallmessage() {
    erase();
    char text[160];
    std::snprintf(text, sizeof text,
                  "Tavoline needs a terminal of at least 80x25; this one is %dx%d. Please make "
                  "it larger.",
                  COLS, LINES);
    std::vector<std::string> lines;
    std::string line;
    const std::size_t width = COLS > 0 ? static_cast<std::size_t>(COLS) : 1;
    for (const char *p = text; *p != '\0';) {
        const char *end = std::strchr(p, ' ');
        const std::string word = end ? std::string(p, end) : std::string(p);
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            lines.push_back(line);
            line.clear();
        }
        if (!line.empty()) {
            line += ' ';
        }
        line += word.substr(0, width);
        p = end ? end + 1 : p + word.size();
    }
    lines.push_back(line);
    const int top =
        LINES > static_cast<int>(lines.size()) ? (LINES - static_cast<int>(lines.size())) / 2 : 0;
    for (std::size_t i = 0; i < lines.size() && static_cast<int>(i) + top < LINES; ++i) {
        const int left = (COLS - static_cast<int>(lines[i].size())) / 2;
        mvaddnstr(top + static_cast<int>(i), left > 0 ? left : 0, lines[i].c_str(), COLS);
    }
    curs_set(0);
    display.smallshown = true;
}

void setroom(bool toosmall) {
    {
        const std::lock_guard lock(display.roommutex);
        display.toosmall = toosmall;
        display.toosmallflag.store(toosmall, std::memory_order_release);
    }
    display.roomcv.notify_all();
}

void checksize() {
    winsize size{};
    if (ioctl(display.outfd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
        resize_term(size.ws_row, size.ws_col);
    }
    erase();
    clearok(curscr, TRUE);
    forgetshown();
    setroom(LINES < SCREEN_ROWS || COLS < SCREEN_COLS);
}

void drawframe(const unsigned char *cells) {
    if (display.toosmall) {
        if (!display.smallshown) {
            drawsmallmessage();
            refresh();
        }
        return;
    }
    const int top = (LINES - SCREEN_ROWS) / 2;
    const int left = (COLS - SCREEN_COLS) / 2;
    bool changed = false;
    for (int i = 0; i < SCREEN_CELLS; ++i) {
        const unsigned char code =
            std::atomic_ref<unsigned char>(const_cast<unsigned char &>(cells[2 * i]))
                .load(std::memory_order_relaxed);
        const unsigned char attribute =
            std::atomic_ref<unsigned char>(const_cast<unsigned char &>(cells[2 * i + 1]))
                .load(std::memory_order_relaxed);
        const std::uint32_t cell = static_cast<std::uint32_t>(attribute) << 8 | code;
        if (display.shown[i] != cell) {
            display.shown[i] = cell;
            drawcell(top + i / SCREEN_COLS, left + i % SCREEN_COLS, code, attribute);
            changed = true;
        }
    }
    int x = display.cursorx.load(std::memory_order_relaxed);
    int y = display.cursory.load(std::memory_order_relaxed);
    const bool shown = x >= 1 && x <= SCREEN_COLS && y >= 1 && y <= SCREEN_ROWS &&
                       !(x == PARKED_X && y == PARKED_Y);
    if (!shown) {
        x = 0;
        y = 0;
    }
    if (x != display.shownx || y != display.showny) {
        // A hidden cursor is left where the drawing ends: moving it back costs every frame.
        leaveok(stdscr, shown ? FALSE : TRUE);
        curs_set(shown ? 1 : 0);
        display.shownx = x;
        display.showny = y;
        changed = true;
    }
    if (shown) {
        move(top + y - 1, left + x - 1);
    }
    if (changed) {
        refresh();
    }
}

bool initcurses(int infd, int outfd, std::string &error) {
    display.outfd = outfd;
    const int indup = dup(infd);
    const int outdup = dup(outfd);
    display.in = indup >= 0 ? fdopen(indup, "r") : nullptr;
    display.out = outdup >= 0 ? fdopen(outdup, "w") : nullptr;
    if (display.in == nullptr || display.out == nullptr) {
        error = "cannot open the terminal";
        return false;
    }
    // Asked first, because a newterm that fails leaves its allocations behind.
    if (!terminfoknown(outfd)) {
        const char *term = std::getenv("TERM");
        error = std::string("cannot drive a terminal of type '") + (term ? term : "") + "'";
        return false;
    }
    // curses takes over Ctrl+Z only when it finds SIGTSTP at its default, and then switches the
    // signal off and on around every refresh: two system calls a frame, and a Ctrl+Z typed in
    // between is lost. The signal thread takes it (it stays blocked everywhere), so a handler
    // that is never run tells curses to leave it alone.
    struct sigaction tstp = {};
    tstp.sa_handler = [](int) {};
    sigemptyset(&tstp.sa_mask);
    sigaction(SIGTSTP, &tstp, nullptr);
    // newterm installs handlers of its own for these; the platform's signal thread takes them,
    // so the old dispositions are put back.
    constexpr int signals[] = {SIGINT, SIGTERM, SIGQUIT, SIGHUP, SIGTSTP, SIGWINCH};
    struct sigaction old[std::size(signals)] = {};
    for (std::size_t i = 0; i < std::size(signals); ++i) {
        sigaction(signals[i], nullptr, &old[i]);
    }
    display.screen = newterm(nullptr, display.out, display.in);
    for (std::size_t i = 0; i < std::size(signals); ++i) {
        sigaction(signals[i], &old[i], nullptr);
    }
    if (display.screen == nullptr) {
        const char *term = std::getenv("TERM");
        error = std::string("cannot drive a terminal of type '") + (term ? term : "") + "'";
        return false;
    }
    set_term(display.screen);
    cbreak();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, FALSE);
    typeahead(-1); // the game reads the keys: curses must not stop drawing when one is waiting
    leaveok(stdscr, FALSE);
    scrollok(stdscr, FALSE);
    if (has_colors() && start_color() == OK) {
        // Pair 0, which curses resets to after every frame, is the terminal's own colours: the
        // reset then costs no colour sequences of its own.
        use_default_colors();
        const bool rgb = tigetflag("RGB") > 0 || tigetnum("RGB") > 0;
        display.depth = colourdepth(COLORS, rgb);
    }
    display.unicode = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    appendrestore("sgr0");
    appendrestore("cnorm");
    appendrestore("rmcup");
    checksize();
    return true;
}

void endcurses() {
    curs_set(1);
    endwin();
    delscreen(display.screen);
    display.screen = nullptr;
    std::fclose(display.in);
    std::fclose(display.out);
    display.in = nullptr;
    display.out = nullptr;
}

void run(int infd, int outfd, std::promise<std::string> started) {
    std::string error;
    if (!initcurses(infd, outfd, error)) {
        if (display.in != nullptr) {
            std::fclose(display.in);
        }
        if (display.out != nullptr) {
            std::fclose(display.out);
        }
        started.set_value(error);
        return;
    }
    started.set_value("");
    const unsigned char *const cells = cellmemory(VIDSEG_COLOR);
    auto nextframe = std::chrono::steady_clock::now();
    auto lastwanted = nextframe - FRAME_INTERVAL; // the last frame the game asked for
    for (;;) {
        Requests requests;
        {
            std::unique_lock lock(display.mutex);
            const auto pending = [] {
                const Requests &r = display.requests;
                return r.resize || r.suspend || r.resume || r.stop ||
                       display.framewanted.load(std::memory_order_relaxed);
            };
            display.wake.wait_until(lock, nextframe, pending);
            // Asked for too soon after the last: at most one frame a FRAME_INTERVAL.
            if (display.framewanted.load(std::memory_order_relaxed) &&
                std::chrono::steady_clock::now() < lastwanted + FRAME_INTERVAL) {
                display.wake.wait_until(lock, lastwanted + FRAME_INTERVAL, [] {
                    const Requests &r = display.requests;
                    return r.resize || r.suspend || r.resume || r.stop;
                });
            }
            if (display.framewanted.exchange(false, std::memory_order_acq_rel)) {
                lastwanted = std::chrono::steady_clock::now();
            }
            requests = display.requests;
            display.requests.resize = false;
            display.requests.suspend = false;
            display.requests.resume = false;
        }
        if (requests.stop) {
            endcurses();
            return;
        }
        if (requests.suspend && !display.suspended) {
            endwin();
            std::fflush(display.out);
            display.suspended = true;
        }
        if (requests.resume && display.suspended) {
            display.suspended = false;
            refresh();
            requests.resize = true;
        }
        if (requests.suspend || requests.resume) {
            {
                const std::lock_guard lock(display.mutex);
                display.requests.done += (requests.suspend ? 1 : 0) + (requests.resume ? 1 : 0);
            }
            display.donecv.notify_all();
        }
        if (display.suspended) {
            nextframe = std::chrono::steady_clock::now() + FRAME_INTERVAL;
            continue;
        }
        if (requests.resize) {
            checksize();
        }
        drawframe(cells);
        nextframe = std::chrono::steady_clock::now() + IDLE_INTERVAL;
    }
}

// Asks the display thread for a suspend or resume and waits until it is done.
void request(bool Requests::*what) {
    std::unique_lock lock(display.mutex);
    if (!display.thread.joinable()) {
        return;
    }
    const int before = display.requests.done;
    display.requests.*what = true;
    display.wake.notify_all();
    display.donecv.wait(lock, [before] { return display.requests.done != before; });
}

} // namespace

bool startdisplay(int infd, int outfd, std::string &error) {
    std::setlocale(LC_ALL, "");
    std::promise<std::string> started;
    std::future<std::string> result = started.get_future();
    std::thread thread(run, infd, outfd, std::move(started));
    error = result.get();
    if (!error.empty()) {
        thread.join();
        return false;
    }
    const std::lock_guard lock(display.mutex);
    display.thread = std::move(thread);
    return true;
}

void stopdisplay() {
    std::thread thread;
    {
        const std::lock_guard lock(display.mutex);
        if (!display.thread.joinable()) {
            return;
        }
        display.requests.stop = true;
        thread = std::move(display.thread);
    }
    display.wake.notify_all();
    thread.join();
    // A game still waiting for room goes on; the program is ending.
    setroom(false);
}

void resizedisplay() {
    {
        const std::lock_guard lock(display.mutex);
        display.requests.resize = true;
    }
    display.wake.notify_all();
}

void suspenddisplay() {
    request(&Requests::suspend);
}
void resumedisplay() {
    request(&Requests::resume);
}

bool waitforroom() {
    if (!display.toosmallflag.load(std::memory_order_acquire)) {
        return false;
    }
    std::unique_lock lock(display.roommutex);
    display.roomcv.wait(lock, [] { return !display.toosmall; });
    return true;
}

const char *restoresequence(std::size_t &length) {
    length = display.restorelength;
    return display.restore;
}

void cursorto(int x, int y) {
    display.cursorx.store(x, std::memory_order_relaxed);
    display.cursory.store(y, std::memory_order_relaxed);
}

void framenow() {
    if (display.framewanted.exchange(true, std::memory_order_acq_rel)) {
        return; // already asked for and not yet drawn
    }
    // Taking the lock orders the flag before the display thread's test of it, so that the
    // wake-up cannot fall between its test and its wait.
    { const std::lock_guard lock(display.mutex); }
    display.wake.notify_one();
}

} // namespace tavoline::terminal

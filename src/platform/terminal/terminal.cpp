// The terminal back end: the picture and the keys, on the game's own thread at its waits. The
// terminal's descriptors are in device.cpp, its modes and what is given back in modes.cpp, the
// signals in signals.cpp; here are the back end's start, show, wait and stop.
#include "platform/terminal/terminal.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <langinfo.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/pc/wait.h"
#include "platform/platform.h"
#include "platform/terminal/caps.h"
#include "platform/terminal/device.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/modes.h"
#include "platform/terminal/screenwriter.h"
#include "platform/terminal/signals.h"

namespace tavoline::terminal {

namespace {

// How long giving the terminal back may wait for it to take the bytes.
constexpr int RESTORE_WAIT_MS = 200;
constexpr int FALLBACK_ROWS = 25;
constexpr int FALLBACK_COLS = 80;
constexpr std::size_t READ_BYTES = 4096;

struct Terminal {
    Caps caps;
    ScreenWriter writer;
    std::string out; // the bytes of a frame, sent in one write
    // What show was last given, for drawing afresh after a resize or a stop.
    const unsigned char *cells = nullptr;
    int cursorx = 1;
    int cursory = 1;
    bool cursorshown = false;
    bool toosmall = false;
    bool sizewarned = false;
    // A notice on the status line until then; max when none is shown.
    pc::Clock::time_point noticeuntil = pc::Clock::time_point::max();
};

Terminal term;

// Sends what is in term.out. A terminal that stops taking bytes holds the game here, but not
// the signals that end it; a stop or a resize that comes meanwhile is seen to at the next wait.
void flushout() {
    std::size_t done = 0;
    while (done < term.out.size()) {
        const ssize_t n = devicewrite(term.out.data() + done, term.out.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            if (done == term.out.size()) {
                break;
            }
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            break; // the terminal is gone; its hang-up ends the game at the next wait
        }
        pollfd fds[2] = {{devicewritefd(), POLLOUT, 0}, {signalsfd(), POLLIN, 0}};
        poll(fds, 2, -1);
        if ((fds[1].revents & POLLIN) != 0) {
            takesignals();
        }
        if ((fds[0].revents & (POLLHUP | POLLERR)) != 0) {
            break;
        }
    }
    term.out.clear();
}

void querysize() {
    winsize size{};
    int rows = 0;
    int cols = 0;
    if (ioctl(devicereadfd(), TIOCGWINSZ, &size) == 0) {
        rows = size.ws_row;
        cols = size.ws_col;
    }
    if (rows <= 0 || cols <= 0) {
        // A terminal that knows no size of its own: the environment's, or the PC's.
        const char *lines = std::getenv("LINES");
        const char *columns = std::getenv("COLUMNS");
        rows = lines != nullptr ? std::atoi(lines) : 0;
        cols = columns != nullptr ? std::atoi(columns) : 0;
        if (rows <= 0 || cols <= 0) {
            rows = FALLBACK_ROWS;
            cols = FALLBACK_COLS;
        }
        if (!term.sizewarned) {
            term.sizewarned = true;
            std::fprintf(stderr, "tavoline: the terminal reports no size; taking it as %dx%d\n",
                         cols, rows);
        }
    }
    term.writer.rows = rows;
    term.writer.cols = cols;
    term.toosmall = rows < SCREEN_ROWS || cols < SCREEN_COLS;
}

// Draws everything afresh: after a resize, or when the terminal comes back.
void redraw() {
    querysize();
    if (term.toosmall) {
        writetoosmall(term.writer, term.out);
    } else {
        writeclear(term.writer, term.out);
        if (term.cells != nullptr) {
            writeframe(term.writer, term.cells, term.cursorx, term.cursory, term.cursorshown,
                       term.out);
        }
    }
    flushout();
}

// The game's modes, sent with the picture that follows.
void take() {
    takemodes(term.out);
    forgetscreen(term.writer);
}

// Ctrl+Z: the shell gets its terminal back while the game is stopped; `fg` brings it back.
void suspend() {
    givebackmodes();
    kill(getpid(), SIGSTOP);
    // The continue is this one's own: the terminal is taken and drawn once, here.
    sigset_t cont;
    sigemptyset(&cont);
    sigaddset(&cont, SIGCONT);
    const timespec now{0, 0};
    while (sigtimedwait(&cont, nullptr, &now) == SIGCONT) {
    }
    take();
    redraw();
}

// Sees to a stop, a continue or a resize that came since the last look; true when the game was
// held.
bool seetosignals() {
    const PictureSignals noted = picturesignals();
    if (noted.stop) {
        suspend(); // and drawn afresh
        return true;
    }
    if (noted.continued) {
        // Continued after a stop that was not ours: the terminal may have been changed.
        take();
        redraw();
        return true;
    }
    if (noted.resize) {
        redraw();
    }
    return false;
}

// Takes every key the terminal holds; false when the terminal is gone.
bool readinput() {
    unsigned char bytes[READ_BYTES];
    for (;;) {
        const ssize_t n = deviceread(bytes, sizeof bytes);
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            return true;
        }
        takekeys(bytes, static_cast<std::size_t>(n));
        if (static_cast<std::size_t>(n) < sizeof bytes) {
            return true; // all there was: no second read to learn it
        }
    }
}

void show(const unsigned char *cells, int cursorx, int cursory, bool cursorshown) {
    term.cells = cells;
    term.cursorx = cursorx;
    term.cursory = cursory;
    term.cursorshown = cursorshown;
    if (term.toosmall) {
        return; // the message stays until the terminal is large enough
    }
    writeframe(term.writer, cells, cursorx, cursory, cursorshown, term.out);
    flushout();
}

// Shows `text` on the terminal's status line (its title, in an emulator) for a few seconds, or
// takes it away when empty; nothing on a terminal without one. Only printable ASCII is sent.
void notice(const char *text) {
    if (term.caps.tsl.empty() || term.caps.fsl.empty()) {
        return;
    }
    if (*text == '\0') {
        term.out += term.caps.dsl.empty() ? term.caps.tsl + term.caps.fsl : term.caps.dsl;
        term.noticeuntil = pc::Clock::time_point::max();
    } else {
        term.out += term.caps.tsl;
        term.out += "tavoline: ";
        for (const char *c = text; *c != '\0'; ++c) {
            term.out += *c >= ' ' && *c < 0x7F ? *c : '?';
        }
        term.out += term.caps.fsl;
        term.noticeuntil = pc::Clock::now() + pc::NOTICE_TIME;
    }
    flushout();
}

bool wait(pc::Clock::time_point deadline, bool untilkey) {
    bool held = false;
    for (;;) {
        // What came while a frame was being written.
        held = seetosignals() || held;
        pc::Clock::time_point now = pc::Clock::now();
        if (now >= term.noticeuntil) {
            notice("");
        }
        flushkeysifdue(now);
        if (!term.toosmall && untilkey && pc::keywaiting()) {
            return held;
        }
        // While the terminal is too small the game is held inside this wait, whatever its
        // deadline; keys typed meanwhile wait for it. The machine's companion (the network) is
        // served all the same, its timers too.
        pc::Clock::time_point wake = term.toosmall ? pc::Clock::time_point::max() : deadline;
        wake = std::min({wake, keysdue(), term.noticeuntil});
        // A stop or a resize noted while the last picture was written is seen to at once.
        if (picturesignalswaiting()) {
            wake = now;
        }
        // The terminal and the signals, with the companion's descriptors.
        pollfd fds[2] = {{devicereadfd(), POLLIN, 0}, {signalsfd(), POLLIN, 0}};
        const pc::Round round = pc::waitround(fds, 2, wake);
        if (round.ready > 0) {
            if ((fds[1].revents & POLLIN) != 0) {
                takesignals();
                held = seetosignals() || held;
            }
            if ((fds[0].revents & POLLIN) != 0 && !readinput()) {
                pc::finishbysignal(SIGHUP); // the terminal is gone
            }
            if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 &&
                (fds[0].revents & POLLIN) == 0) {
                pc::finishbysignal(SIGHUP);
            }
        }
        if (round.shown && !term.toosmall) {
            return held; // the companion has a new picture for the machine to show
        }
        if (term.toosmall) {
            held = true;
            continue;
        }
        if (untilkey && pc::keywaiting()) {
            return held;
        }
        if (pc::Clock::now() >= deadline) {
            return held;
        }
    }
}

void stop() {
    if (term.noticeuntil != pc::Clock::time_point::max()) {
        term.out += term.caps.dsl.empty() ? term.caps.tsl + term.caps.fsl : term.caps.dsl;
        boundedwrite(term.out.data(), term.out.size(), RESTORE_WAIT_MS);
        term.out.clear();
        term.noticeuntil = pc::Clock::time_point::max();
    }
    if (term.caps.rmcup.empty() && modestaken()) {
        // No screen of its own to leave: the game's picture is cleared instead.
        term.out += term.caps.sgr0;
        term.out += term.caps.clear;
        boundedwrite(term.out.data(), term.out.size(), RESTORE_WAIT_MS);
        term.out.clear();
    }
    givebackmodes();
    bringstderrback();
    closedevice();
}

bool midkey() {
    return keysdue() != pc::Clock::time_point::max();
}

constexpr pc::Backend BACKEND = {
    .show = show, .wait = wait, .stop = stop, .midkey = midkey, .notice = notice};

} // namespace

const pc::Backend *start(const Options &options, std::string &error) {
    if (!opendevice(options.outfd, error)) {
        return nullptr;
    }
    if (!loadcaps(devicereadfd(), term.caps, error)) {
        closedevice();
        return nullptr;
    }
    std::setlocale(LC_CTYPE, "");
    term.writer.caps = &term.caps;
    term.writer.unicode = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    startsignals();
    startmodes(term.caps);
    // Before stderr goes away: a terminal that reports no size is told so where it can be read.
    querysize();
    sendstderraway();
    take();
    if (term.toosmall) {
        redraw();
    } else {
        writeclear(term.writer, term.out); // the first frame goes out with it, in one write
    }
    startkeyboard();
    return &BACKEND;
}

} // namespace tavoline::terminal

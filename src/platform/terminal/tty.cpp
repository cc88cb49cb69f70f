// The terminal back end: the modes, the signals, the picture and the keys, all on the game's
// own thread at its waits. The tty is opened afresh, non-blocking, so that neither a read nor a
// write can hold the game (or its exit) up, and the shell's own descriptors keep their flags.
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <pthread.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <termios.h>
#include <unistd.h>

#include "platform/pc/backend.h"
#include "platform/pc/signals.h"
#include "platform/platform.h"
#include "platform/terminal/caps.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/screenwriter.h"
#include "platform/terminal/terminal.h"

namespace tavoline::terminal {

namespace {

// Besides the signals that end the program, those that stop it or concern the picture: all are
// taken from a descriptor at the game's waits, so that the terminal is given back before it ends.
constexpr int PICTURE_SIGNALS[] = {SIGTSTP, SIGWINCH, SIGCONT};
// Signals the kernel sends a thread for what it did: they cannot wait; a handler gives the
// terminal back and lets them go on.
constexpr int CRASH_SIGNALS[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGSYS, SIGTRAP};
// How long giving the terminal back may wait for it to take the bytes.
constexpr int RESTORE_WAIT_MS = 200;
constexpr int FALLBACK_ROWS = 25;
constexpr int FALLBACK_COLS = 80;

struct Tty {
    int fd = -1;     // the terminal, opened afresh: non-blocking, ours alone
    int sigfd = -1;  // the waited signals
    termios saved{}; // the terminal's settings before we took it
    bool havesaved = false;
    termios raw{};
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
    // A resize or a stop that came while a frame was being written, seen to at the next wait.
    bool deferredresize = false;
    bool deferredstop = false;
    std::string enter; // the bytes that set the terminal up for the game
    char restore[256] = {};
    std::size_t restorelength = 0;
    int savedstderr = -1; // stderr while it is sent away from the picture
    // The terminal is in the game's modes: the crash handler gives it back.
    volatile sig_atomic_t taken = 0;
};

Tty tty;

// Writes all of `bytes`, waiting at most `wait_ms` for a terminal that does not take them.
// Only async-signal-safe calls: the crash path uses it.
void boundedwrite(const char *bytes, std::size_t length, int wait_ms) {
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    while (length > 0) {
        const ssize_t n = write(tty.fd, bytes, length);
        if (n > 0) {
            bytes += n;
            length -= static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return;
        }
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const long spent_ms =
            (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
        if (spent_ms >= wait_ms) {
            return;
        }
        pollfd fd{tty.fd, POLLOUT, 0};
        poll(&fd, 1, static_cast<int>(wait_ms - spent_ms));
    }
}

// Only async-signal-safe calls: the program may have crashed anywhere.
void giveback() {
    if (tty.taken == 0) {
        return;
    }
    tty.taken = 0;
    boundedwrite(tty.restore, tty.restorelength, RESTORE_WAIT_MS);
    if (tty.havesaved) {
        tcsetattr(tty.fd, TCSANOW, &tty.saved);
    }
}

void oncrash(int sig) {
    giveback();
    if (tty.savedstderr >= 0) {
        dup2(tty.savedstderr, STDERR_FILENO);
    }
    signal(sig, SIG_DFL); // the handler was installed once only; this is for safety
    raise(sig);
}

void appendrestore(const std::string &cap) {
    if (tty.restorelength + cap.size() < sizeof tty.restore) {
        std::memcpy(tty.restore + tty.restorelength, cap.data(), cap.size());
        tty.restorelength += cap.size();
    }
}

// Sends what is in tty.out. A terminal that stops taking bytes holds the game here, but not the
// signals that end it.
void flushout() {
    std::size_t done = 0;
    while (done < tty.out.size()) {
        const ssize_t n = write(tty.fd, tty.out.data() + done, tty.out.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno != EAGAIN) {
            break; // the terminal is gone; its hang-up ends the game at the next wait
        }
        pollfd fds[2] = {{tty.fd, POLLOUT, 0}, {tty.sigfd, POLLIN, 0}};
        poll(fds, 2, -1);
        if ((fds[1].revents & POLLIN) != 0) {
            signalfd_siginfo info{};
            if (read(tty.sigfd, &info, sizeof info) == sizeof info) {
                const int sig = static_cast<int>(info.ssi_signo);
                if (sig == SIGWINCH || sig == SIGCONT) {
                    tty.deferredresize = true;
                } else if (sig == SIGTSTP) {
                    tty.deferredstop = true;
                } else {
                    pc::finishbysignal(sig);
                }
            }
        }
        if ((fds[0].revents & (POLLHUP | POLLERR)) != 0) {
            break;
        }
    }
    tty.out.clear();
}

void querysize() {
    winsize size{};
    int rows = 0;
    int cols = 0;
    if (ioctl(tty.fd, TIOCGWINSZ, &size) == 0) {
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
        if (!tty.sizewarned) {
            tty.sizewarned = true;
            std::fprintf(stderr, "tavoline: the terminal reports no size; taking it as %dx%d\n",
                         cols, rows);
        }
    }
    tty.writer.rows = rows;
    tty.writer.cols = cols;
    tty.toosmall = rows < SCREEN_ROWS || cols < SCREEN_COLS;
}

// Draws everything afresh: after a resize, or when the terminal comes back.
void redraw() {
    querysize();
    if (tty.toosmall) {
        writetoosmall(tty.writer, tty.out);
    } else {
        writeclear(tty.writer, tty.out);
        if (tty.cells != nullptr) {
            writeframe(tty.writer, tty.cells, tty.cursorx, tty.cursory, tty.cursorshown, tty.out);
        }
    }
    flushout();
}

void take() {
    if (tty.havesaved) {
        tty.taken = 1; // before the modes change, so that a crash in between restores them
        tcsetattr(tty.fd, TCSANOW, &tty.raw);
    }
    tty.taken = 1;
    // Sent with the picture that follows, in the same write.
    tty.out += tty.enter;
    forgetscreen(tty.writer);
}

// Ctrl+Z: the shell gets its terminal back while the game is stopped; `fg` brings it back.
void suspend() {
    giveback();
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

// True when the game was held.
bool takesignals() {
    bool held = false;
    if (tty.deferredstop) {
        tty.deferredstop = false;
        tty.deferredresize = false;
        suspend();
        held = true;
    }
    if (tty.deferredresize) {
        tty.deferredresize = false;
        take();
        redraw();
    }
    signalfd_siginfo info{};
    while (read(tty.sigfd, &info, sizeof info) == sizeof info) {
        const int sig = static_cast<int>(info.ssi_signo);
        if (sig == SIGWINCH) {
            redraw();
        } else if (sig == SIGTSTP) {
            suspend();
            held = true;
        } else if (sig == SIGCONT) {
            // Continued after a stop that was not ours: the terminal may have been changed.
            take();
            redraw();
            held = true;
        } else {
            pc::finishbysignal(sig);
        }
    }
    return held;
}

void show(const unsigned char *cells, int cursorx, int cursory, bool cursorshown) {
    tty.cells = cells;
    tty.cursorx = cursorx;
    tty.cursory = cursory;
    tty.cursorshown = cursorshown;
    if (tty.toosmall) {
        return; // the message stays until the terminal is large enough
    }
    writeframe(tty.writer, cells, cursorx, cursory, cursorshown, tty.out);
    flushout();
}

timespec timeoutuntil(pc::Clock::time_point target, pc::Clock::time_point now) {
    const auto left = target > now ? target - now : pc::Clock::duration::zero();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    return timespec{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}

bool wait(pc::Clock::time_point deadline, bool untilkey) {
    bool held = false;
    for (;;) {
        pc::Clock::time_point now = pc::Clock::now();
        flushkeysifdue(now);
        if (!tty.toosmall && untilkey && pc::keywaiting()) {
            return held;
        }
        // While the terminal is too small the game is held inside this wait, whatever its
        // deadline; keys typed meanwhile wait for it.
        pc::Clock::time_point target = tty.toosmall ? pc::Clock::time_point::max() : deadline;
        const pc::Clock::time_point keys = keysdue();
        target = keys < target ? keys : target;
        timespec timeout{};
        const bool forever = target == pc::Clock::time_point::max();
        if (!forever) {
            timeout = timeoutuntil(target, now);
        }
        pollfd fds[2] = {{tty.fd, POLLIN, 0}, {tty.sigfd, POLLIN, 0}};
        const bool deferred = tty.deferredresize || tty.deferredstop;
        const int ready = ppoll(fds, 2, forever && !deferred ? nullptr : &timeout, nullptr);
        if (deferred) {
            held = takesignals() || held;
        }
        if (ready > 0) {
            if ((fds[1].revents & POLLIN) != 0) {
                held = takesignals() || held;
            }
            if ((fds[0].revents & POLLIN) != 0 && !readkeys(tty.fd)) {
                pc::finishbysignal(SIGHUP); // the terminal is gone
            }
            if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 &&
                (fds[0].revents & POLLIN) == 0) {
                pc::finishbysignal(SIGHUP);
            }
        }
        if (tty.toosmall) {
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
    if (tty.caps.rmcup.empty() && tty.taken != 0) {
        // No screen of its own to leave: the game's picture is cleared instead.
        tty.out += tty.caps.sgr0;
        tty.out += tty.caps.clear;
        boundedwrite(tty.out.data(), tty.out.size(), RESTORE_WAIT_MS);
        tty.out.clear();
    }
    giveback();
    if (tty.savedstderr >= 0) {
        dup2(tty.savedstderr, STDERR_FILENO);
        close(tty.savedstderr);
        tty.savedstderr = -1;
    }
    close(tty.fd);
    tty.fd = -1;
}

void fail(const std::string &message) {
    std::fprintf(stderr, "tavoline: %s\n", message.c_str());
}

bool opentty(int outfd, std::string &error) {
    if (!isatty(outfd)) {
        error = "needs a terminal: standard output must be a tty";
        return false;
    }
    // Keys are read from the terminal the game draws on, whatever standard input is.
    const char *const name = ttyname(outfd);
    tty.fd = name != nullptr ? open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC) : -1;
    if (tty.fd < 0) {
        error = std::string("cannot open the terminal") + (name != nullptr ? " " : "") +
                (name != nullptr ? name : "") + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace

bool start(const Options &options) {
    std::string error;
    if (!opentty(options.outfd, error) || !loadcaps(tty.fd, tty.caps, error)) {
        fail(error);
        if (tty.fd >= 0) {
            close(tty.fd);
            tty.fd = -1;
        }
        return false;
    }
    std::setlocale(LC_CTYPE, "");
    tty.writer.caps = &tty.caps;
    tty.writer.unicode = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;

    // Blocked before any other thread starts (the audio's included), so that every thread
    // inherits the mask and the signals reach only the descriptor.
    sigset_t set = pc::endingsignals();
    for (const int sig : PICTURE_SIGNALS) {
        sigaddset(&set, sig);
    }
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    tty.sigfd = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    for (const int sig : CRASH_SIGNALS) {
        struct sigaction action = {};
        action.sa_handler = oncrash;
        action.sa_flags = static_cast<int>(SA_RESETHAND);
        sigemptyset(&action.sa_mask);
        sigaction(sig, &action, nullptr);
    }

    tty.havesaved = tcgetattr(tty.fd, &tty.saved) == 0;
    tty.raw = tty.saved;
    // Keys one at a time without echo; Ctrl+C and Ctrl+Z still signal. No flow control: Ctrl+S
    // would freeze the picture. No output processing: a line feed only moves down.
    tty.raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | IEXTEN));
    tty.raw.c_iflag &= static_cast<tcflag_t>(~(IXON | ICRNL | INLCR | IGNCR | ISTRIP));
    tty.raw.c_oflag &= static_cast<tcflag_t>(~OPOST);
    tty.raw.c_cc[VMIN] = 1;
    tty.raw.c_cc[VTIME] = 0;

    const Caps &caps = tty.caps;
    const bool nowrap = caps.am && !caps.xenl && !caps.rmam.empty();
    // The screen is cleared by the first frame's redraw.
    tty.enter = caps.smcup + (nowrap ? caps.rmam : "");
    appendrestore(caps.sgr0);
    appendrestore(caps.cnorm);
    appendrestore(caps.rmcup);
    if (nowrap) {
        appendrestore(caps.smam);
    }
    // Before stderr goes away: a terminal that reports no size is told so where it can be read.
    querysize();
    // What audio libraries write on stderr would land on the picture; it goes nowhere until
    // the end. A stderr that is not a terminal (a log file) is left alone.
    if (isatty(STDERR_FILENO)) {
        const int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (devnull >= 0) {
            tty.savedstderr = dup(STDERR_FILENO);
            dup2(devnull, STDERR_FILENO);
            close(devnull);
        }
    }
    take();
    if (tty.toosmall) {
        redraw();
    } else {
        writeclear(tty.writer, tty.out); // the first frame goes out with it, in one write
    }
    startkeyboard();
    pc::start(pc::Backend{show, wait, stop}, options.volume);
    return true;
}

} // namespace tavoline::terminal

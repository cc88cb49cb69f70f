// The terminal platform's start and end, its signals, and the small services of the seam: the cell
// memory, the BIOS word, text mode, the cursor, the time of day and the assertion.
#include "platform/terminal/terminal.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/replay/tap.h"
#include "platform/terminal/internal.h"

namespace tavoline {

namespace {

alignas(2) unsigned char colorpage[SCREEN_BYTES];
alignas(2) unsigned char monopage[SCREEN_BYTES];

// Signals that end the program cleanly, and those the display answers; the signal thread takes
// them all with sigwait, so no handler ever runs in the middle of curses.
constexpr int ENDING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int CRASH_SIGNALS[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

struct Platform {
    std::mutex stopmutex;
    bool running = false;
    int infd = -1;
    int outfd = -1;
    termios saved{}; // the terminal's settings before we took it
    bool havesaved = false;
    int savedstderr = -1;                  // stderr while it is sent away from the picture
    std::atomic<bool> cursesactive{false}; // read by the crash handler
};

// Never destroyed: the signal thread may still use it while the program exits.
Platform &platform = *new Platform;

sigset_t waitedsignals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : ENDING_SIGNALS) {
        sigaddset(&set, sig);
    }
    sigaddset(&set, SIGWINCH);
    sigaddset(&set, SIGTSTP);
    return set;
}

// Only async-signal-safe calls: the program may have crashed anywhere, inside curses included.
void oncrash(int sig) {
    if (platform.cursesactive.load()) {
        std::size_t length = 0;
        const char *restore = terminal::restoresequence(length);
        if (write(platform.outfd, restore, length) < 0) {
            // Nothing more can be done for the picture; the settings below still come back.
        }
        if (platform.havesaved) {
            tcsetattr(platform.infd, TCSANOW, &platform.saved);
        }
    }
    if (platform.savedstderr >= 0) {
        dup2(platform.savedstderr, STDERR_FILENO);
    }
    signal(sig, SIG_DFL); // the handler was installed once only; this is for safety
    raise(sig);
}

void signalthread() {
    const sigset_t set = waitedsignals();
    for (;;) {
        int sig = 0;
        if (sigwait(&set, &sig) != 0) {
            continue;
        }
        if (sig == SIGWINCH) {
            terminal::resizedisplay();
        } else if (sig == SIGTSTP) {
            // Ctrl+Z: the shell gets its terminal back while the game is stopped.
            terminal::suspenddisplay();
            kill(getpid(), SIGSTOP);
            terminal::resumedisplay();
            terminal::restartdeadlines();
        } else {
            terminal::stop();
            // End by the signal itself, so that whoever started us sees why.
            signal(sig, SIG_DFL);
            sigset_t one;
            sigemptyset(&one);
            sigaddset(&one, sig);
            pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
            raise(sig);
            _exit(128 + sig);
        }
    }
}

void fail(const char *message) {
    std::fprintf(stderr, "tavoline: %s\n", message);
}

} // namespace

unsigned char *cellmemory(std::uint16_t segment) {
    return segment == VIDSEG_MONO ? monopage : colorpage;
}

// The terminal stands in for a colour adapter.
std::uint16_t biosword_crtport() {
    return CRTPORT_COLOR;
}

// The terminal always shows 80x25 cells; there is no other mode to switch to.
void textmode(int) {}

void gotoxy(int x, int y) {
    terminal::cursorto(x, y);
}

std::int32_t time() {
    return replay::taptime(static_cast<std::int32_t>(std::time(nullptr)));
}

void assertfail(const char *expr, const char *file, int line) {
    terminal::stop();
    std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", expr, file, line);
    std::fflush(stderr);
    std::abort();
}

namespace terminal {

bool start(const Options &options) {
    if (!isatty(options.infd) || !isatty(options.outfd)) {
        fail("needs a terminal: standard input and output must be a tty");
        return false;
    }
    platform.infd = options.infd;
    platform.outfd = options.outfd;
    platform.havesaved = tcgetattr(options.infd, &platform.saved) == 0;

    // Blocked before any thread starts (audio included), so that every thread inherits it and
    // only the signal thread receives these.
    const sigset_t set = waitedsignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);

    std::string error;
    if (!startdisplay(options.infd, options.outfd, error)) {
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        fail(error.c_str());
        return false;
    }
    platform.cursesactive.store(true);
    {
        const std::lock_guard lock(platform.stopmutex);
        platform.running = true;
    }
    for (const int sig : CRASH_SIGNALS) {
        struct sigaction action = {};
        action.sa_handler = oncrash;
        action.sa_flags = SA_RESETHAND;
        sigemptyset(&action.sa_mask);
        sigaction(sig, &action, nullptr);
    }
    // What audio libraries write on stderr would land on the picture; it goes nowhere until
    // the end. A stderr that is not a terminal (a log file) is left alone.
    if (isatty(STDERR_FILENO)) {
        const int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (devnull >= 0) {
            platform.savedstderr = dup(STDERR_FILENO);
            dup2(devnull, STDERR_FILENO);
            close(devnull);
        }
    }
    startspeaker(options.mute);
    startkeyboard(options.infd);
    std::thread(signalthread).detach();
    return true;
}

void stop() {
    const std::lock_guard lock(platform.stopmutex);
    if (!platform.running) {
        return;
    }
    platform.running = false;
    replay::finish();
    stopspeaker();
    platform.cursesactive.store(false);
    stopdisplay();
    if (platform.havesaved) {
        tcsetattr(platform.infd, TCSADRAIN, &platform.saved);
    }
    if (platform.savedstderr >= 0) {
        dup2(platform.savedstderr, STDERR_FILENO);
        close(platform.savedstderr);
        platform.savedstderr = -1;
    }
    for (const int sig : CRASH_SIGNALS) {
        signal(sig, SIG_DFL);
    }
}

} // namespace terminal

} // namespace tavoline

#include "platform/terminal/modes.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "platform/terminal/device.h"

namespace tavoline::terminal {

namespace {

// Signals the kernel sends a thread for what it did: they cannot wait; a handler gives the
// terminal back and lets them go on.
constexpr int CRASH_SIGNALS[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGSYS, SIGTRAP};
// How long giving the terminal back may wait for it to take the bytes.
constexpr int RESTORE_WAIT_MS = 200;

struct Modes {
    termios saved{}; // the terminal's settings before we took it
    bool havesaved = false;
    termios raw{};          // the game's
    std::string enter;      // the bytes that set the terminal up for the game
    char restore[256] = {}; // the bytes that set it back, kept where a crash handler can reach
    std::size_t restorelength = 0;
    int savedstderr = -1; // stderr while it is sent away from the picture
    // The terminal is in the game's modes: the crash handler gives it back.
    volatile sig_atomic_t taken = 0;
};

Modes modes;

void appendrestore(const std::string &cap) {
    if (modes.restorelength + cap.size() < sizeof modes.restore) {
        std::memcpy(modes.restore + modes.restorelength, cap.data(), cap.size());
        modes.restorelength += cap.size();
    }
}

// Only async-signal-safe calls: the program may have crashed anywhere.
void oncrash(int sig) {
    givebackmodes();
    if (modes.savedstderr >= 0) {
        dup2(modes.savedstderr, STDERR_FILENO);
    }
    signal(sig, SIG_DFL); // the handler was installed once only; this is for safety
    raise(sig);
}

} // namespace

void startmodes(const Caps &caps) {
    const int fd = devicereadfd();
    modes.havesaved = tcgetattr(fd, &modes.saved) == 0;
    modes.raw = modes.saved;
    // Keys one at a time without echo; Ctrl+C and Ctrl+Z still signal. No flow control: Ctrl+S
    // would freeze the picture. No output processing: a line feed only moves down.
    modes.raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | IEXTEN));
    modes.raw.c_iflag &= static_cast<tcflag_t>(~(IXON | ICRNL | INLCR | IGNCR | ISTRIP));
    modes.raw.c_oflag &= static_cast<tcflag_t>(~OPOST);
    modes.raw.c_cc[VMIN] = 1;
    modes.raw.c_cc[VTIME] = 0;

    const bool nowrap = caps.am && !caps.xenl && !caps.rmam.empty();
    // The screen is cleared by the first frame's redraw.
    modes.restorelength = 0;
    modes.enter = caps.smcup + (nowrap ? caps.rmam : "");
    appendrestore(caps.sgr0);
    appendrestore(caps.cnorm);
    appendrestore(caps.rmcup);
    if (nowrap) {
        appendrestore(caps.smam);
    }

    for (const int sig : CRASH_SIGNALS) {
        struct sigaction action = {};
        action.sa_handler = oncrash;
        action.sa_flags = static_cast<int>(SA_RESETHAND);
        sigemptyset(&action.sa_mask);
        sigaction(sig, &action, nullptr);
    }
}

void takemodes(std::string &out) {
    if (modes.havesaved) {
        modes.taken = 1; // before the modes change, so that a crash in between restores them
        tcsetattr(devicereadfd(), TCSANOW, &modes.raw);
    }
    modes.taken = 1;
    out += modes.enter;
}

void givebackmodes() {
    if (modes.taken == 0) {
        return;
    }
    modes.taken = 0;
    boundedwrite(modes.restore, modes.restorelength, RESTORE_WAIT_MS);
    if (modes.havesaved) {
        tcsetattr(devicereadfd(), TCSANOW, &modes.saved);
    }
}

bool modestaken() {
    return modes.taken != 0;
}

void sendstderraway() {
    if (isatty(STDERR_FILENO)) {
        const int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (devnull >= 0) {
            modes.savedstderr = dup(STDERR_FILENO);
            dup2(devnull, STDERR_FILENO);
            close(devnull);
        }
    }
}

void bringstderrback() {
    if (modes.savedstderr >= 0) {
        dup2(modes.savedstderr, STDERR_FILENO);
        close(modes.savedstderr);
        modes.savedstderr = -1;
    }
}

} // namespace tavoline::terminal

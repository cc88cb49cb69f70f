// The machine's way out, the one path every end of the program takes: the back end gives its
// terminal or window back, the line on leaving is printed, the speaker is given a short,
// bounded time to close, and the program ends with its status or by the signal that ended it.
// The steps run once, whichever way out comes first: the normal end after stop, or a signal
// that comes while leaving, finds them done and only ends the program.
#include "platform/pc/wayout.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include "platform/pc/backend.h"
#include "platform/pc/companion.h"
#include "platform/pc/speaker.h"
#include "platform/platform.h"

namespace tavoline {

namespace {

// How long the way out waits for the audio device to close before it goes without it.
constexpr int SPEAKER_CLOSE_WAIT_MS = 300;
// How long the way out waits for the terminal to take the line on leaving.
constexpr int OUTPUT_WAIT_MS = 200;

struct WayOut {
    void (*stopbackend)() = nullptr; // the back end to give back; nullptr once it is given back
    void (*leaving)() = nullptr;     // run once the back end is given back
    bool left = false;               // stop has run since the machine started
    bool speakerclosed = true;       // the speaker closed in time when stop ran
};

WayOut wayout;

// A terminal that takes nothing more (a connection that froze) would hold the way out in what
// is printed on leaving: that goes nowhere instead.
void unblockstdout() {
    pollfd out{STDOUT_FILENO, POLLOUT, 0};
    if (isatty(STDOUT_FILENO) && poll(&out, 1, OUTPUT_WAIT_MS) <= 0) {
        const int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (devnull >= 0) {
            dup2(devnull, STDOUT_FILENO);
            close(devnull);
        }
    }
}

// True when there was a back end to give back.
bool givebackbackend() {
    void (*const stop)() = wayout.stopbackend;
    wayout.stopbackend = nullptr; // first: a fault inside it does not come back here
    if (stop == nullptr) {
        return false;
    }
    stop();
    return true;
}

} // namespace

// The terminal or the window is given back before the message, which is then seen; nothing
// else of the way out runs, as the program is in a state it cannot trust.
void assertfail(const char *expr, const char *file, int line) {
    givebackbackend();
    std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", expr, file, line);
    std::fflush(stderr);
    std::abort();
}

namespace pc {

void armwayout(void (*stopbackend)()) {
    wayout.stopbackend = stopbackend;
    wayout.left = false;
    wayout.speakerclosed = true;
}

void atleaving(void (*fn)()) {
    wayout.leaving = fn;
}

bool stop() {
    if (wayout.left) {
        return wayout.speakerclosed;
    }
    wayout.left = true;
    companion::stop(); // the network's byes, while the picture is still up
    if (givebackbackend() && wayout.leaving != nullptr) {
        unblockstdout();
        wayout.leaving();
    }
    wayout.speakerclosed = stopspeaker(SPEAKER_CLOSE_WAIT_MS);
    return wayout.speakerclosed;
}

void finish(int status) {
    const bool closed = stop();
    std::fflush(stdout);
    if (!closed) {
        _exit(status); // the sound system does not answer: nothing more is owed to it
    }
    std::exit(status);
}

void finishbysignal(int sig) {
    stop();
    std::fflush(stdout);
    // End by the signal itself, so that whoever started us sees why.
    std::signal(sig, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, sig);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    raise(sig);
    _exit(128 + sig);
}

} // namespace pc

} // namespace tavoline

/*
 * Turns blocked signals into reads from a descriptor. startsignals has to run first; takesignals
 * then drains the descriptor into flags that picturesignals hands over and clears. The state is
 * shared and unlocked, so one thread should use it.
 */
#include "platform/terminal/signals.h"

#include <csignal>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include "platform/pc/backend.h"
#include "platform/pc/signals.h"

namespace tavoline::terminal {

namespace {

// Besides the signals that end the program, those that stop it or concern the picture.
constexpr int PICTURE_SIGNALS[] = {SIGTSTP, SIGWINCH, SIGCONT};

struct Signals {
    int fd = -1;          // the signals, as a descriptor
    PictureSignals noted; // taken, not yet seen to
};

Signals signals;

} // namespace

void startsignals() {
    sigset_t set = pc::endingsignals();
    for (const int sig : PICTURE_SIGNALS) {
        sigaddset(&set, sig);
    }
    // Unblocked, a signal would take its usual action, such as SIGTSTP stopping the process,
    // instead of waiting to be read.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    if (signals.fd >= 0) {
        close(signals.fd);
    }
    signals.fd = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    signals.noted = {};
}

int signalsfd() {
    return signals.fd;
}

void takesignals() {
    signalfd_siginfo info{};
    // The descriptor is non-blocking, so the read fails and ends the loop once nothing is pending.
    while (read(signals.fd, &info, sizeof info) == sizeof info) {
        const int sig = static_cast<int>(info.ssi_signo);
        if (sig == SIGWINCH) {
            // A flag, not a count: three resizes before the next look give one redraw.
            signals.noted.resize = true;
        } else if (sig == SIGTSTP) {
            signals.noted.stop = true;
        } else if (sig == SIGCONT) {
            signals.noted.continued = true;
        } else {
            pc::finishbysignal(sig);
        }
    }
}

PictureSignals picturesignals() {
    const PictureSignals noted = signals.noted;
    signals.noted = {};
    return noted;
}

// Leaves the flags set, unlike picturesignals.
bool picturesignalswaiting() {
    return signals.noted.stop || signals.noted.resize || signals.noted.continued;
}

} // namespace tavoline::terminal

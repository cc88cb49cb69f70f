// The signals whose default action ends the program, which every back end takes so that the
// program ends through the machine's way out (the terminal given back, the line on leaving, the
// recording closed) and then by that same signal.
#pragma once

#include <csignal>

namespace tavoline::pc {

inline constexpr int ENDING_SIGNALS[] = {SIGINT,    SIGTERM, SIGHUP,    SIGQUIT, SIGPIPE,
                                         SIGUSR1,   SIGUSR2, SIGALRM,   SIGXCPU, SIGXFSZ,
                                         SIGVTALRM, SIGPROF, SIGSTKFLT, SIGPWR,  SIGIO};

// The same as a set, for sigprocmask, sigwait and signalfd.
inline sigset_t endingsignals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : ENDING_SIGNALS) {
        sigaddset(&set, sig);
    }
    return set;
}

} // namespace tavoline::pc

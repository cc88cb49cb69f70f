/* The floor of a move on this kernel: a program that does nothing but keep a game's pace on a
 * terminal. Each move is one ppoll of the terminal that sleeps until the move's deadline (a key
 * wakes it early and is read) and one write of 10 bytes, the size of a straight move of Tavoline's
 * frame writer. The deadlines are absolute, 50000 delay units (490000 a second) apart, as the
 * game's play loop keeps them with one worm. termbench.py runs it in a pseudo-terminal and drives
 * it as it drives the games; whatever a game pays per move above this loop is the game's own.
 *
 * Written in C, with nothing but the C library and the system calls a move needs, so that the
 * figure is the kernel's and nothing else's. Usage: tavoline_bareloop (q, an end of input or
 * SIGTERM ends it; the terminal's modes are given back). */
#define _GNU_SOURCE
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdint.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#define DELAY_UNITS_PER_S 490000ULL
#define MOVE_UNITS 50000ULL
#define NS_PER_S 1000000000ULL

static volatile sig_atomic_t stopped = 0;

static void stop(int signo) {
    (void)signo;
    stopped = 1;
}

static uint64_t nowns(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (uint64_t)t.tv_sec * NS_PER_S + (uint64_t)t.tv_nsec;
}

int main(void) {
    /* A straight move's 10 bytes: a cursor motion and two cells. */
    static const char move[] = "\x1b[12;40H**";
    struct termios saved;
    const int raw = tcgetattr(STDIN_FILENO, &saved) == 0;
    if (raw) {
        struct termios t = saved;
        cfmakeraw(&t);
        tcsetattr(STDIN_FILENO, TCSANOW, &t);
    }
    struct sigaction action = {0};
    action.sa_handler = stop;
    sigaction(SIGTERM, &action, NULL);
    sigaction(SIGHUP, &action, NULL);

    const uint64_t start = nowns();
    uint64_t moves = 0;
    uint64_t deadline = start;
    while (!stopped) {
        const uint64_t now = nowns();
        if (now >= deadline) {
            if (write(STDOUT_FILENO, move, sizeof move - 1) < 0 && errno != EINTR) {
                break;
            }
            ++moves;
            deadline = start + moves * MOVE_UNITS * NS_PER_S / DELAY_UNITS_PER_S;
            continue;
        }
        const uint64_t left = deadline - now;
        const struct timespec timeout = {(time_t)(left / NS_PER_S), (long)(left % NS_PER_S)};
        struct pollfd fd = {STDIN_FILENO, POLLIN, 0};
        const int ready = ppoll(&fd, 1, &timeout, NULL);
        if (ready > 0) {
            char keys[64];
            const ssize_t n = read(STDIN_FILENO, keys, sizeof keys);
            if (n <= 0) {
                break; /* the terminal is gone */
            }
            for (ssize_t i = 0; i < n; ++i) {
                if (keys[i] == 'q') {
                    stopped = 1;
                }
            }
        }
    }
    if (raw) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    }
    return 0;
}

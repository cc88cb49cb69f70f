#include "platform/terminal/device.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavoline::terminal {

namespace {

// A read or a write on an inherited (blocking) descriptor that would wait is cut short this
// often, so that the signals that end the game are seen between its parts.
constexpr long TICK_NS = 20'000'000;

struct Device {
    int readfd = -1;  // the keys come from here
    int writefd = -1; // the picture goes here; the same descriptor but for a write-only stdout
    bool inherited = false;
    // For the inherited descriptors: a timer that interrupts the game's thread, by a signal of
    // its own whose handler does nothing and lets the read or write return (no SA_RESTART).
    timer_t tick{};
    bool hastick = false;
};

Device device;

int ticksignal() {
    return SIGRTMIN + 2;
}

void ontick(int) {}

// The tick, aimed at the game's own thread and armed for the length of a read or a write.
bool starttick() {
    struct sigaction action = {};
    action.sa_handler = ontick;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no SA_RESTART: the read or write returns at the tick
    if (sigaction(ticksignal(), &action, nullptr) != 0) {
        return false;
    }
    sigevent event = {};
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = ticksignal();
    event._sigev_un._tid = gettid();
    return timer_create(CLOCK_MONOTONIC, &event, &device.tick) == 0;
}

void armtick(bool on) {
    const timespec every{0, on ? TICK_NS : 0};
    const itimerspec period{every, every};
    timer_settime(device.tick, 0, &period, nullptr);
}

// The same terminal: a descriptor of the same device.
bool sameterminal(int a, int b) {
    struct stat sa = {};
    struct stat sb = {};
    return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && S_ISCHR(sa.st_mode) &&
           sa.st_rdev == sb.st_rdev;
}

bool canread(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && (flags & O_ACCMODE) != O_WRONLY;
}

// The inherited descriptors, copied (so that closing ours leaves the shell's open): `outfd` for
// the picture, and for the keys whichever of it and standard input can be read.
bool inherit(int outfd) {
    int readfrom = -1;
    if (canread(outfd)) {
        readfrom = outfd;
    } else if (isatty(STDIN_FILENO) && sameterminal(STDIN_FILENO, outfd) && canread(STDIN_FILENO)) {
        readfrom = STDIN_FILENO;
    }
    if (readfrom < 0 || !starttick()) {
        return false;
    }
    device.hastick = true;
    device.writefd = fcntl(outfd, F_DUPFD_CLOEXEC, 3);
    device.readfd = readfrom == outfd ? device.writefd : fcntl(readfrom, F_DUPFD_CLOEXEC, 3);
    if (device.writefd < 0 || device.readfd < 0) {
        closedevice();
        return false;
    }
    device.inherited = true;
    return true;
}

bool hungup(int fd) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

} // namespace

bool opendevice(int outfd, std::string &error) {
    if (!isatty(outfd)) {
        error = "needs a terminal: standard output must be a tty";
        return false;
    }
    const char *const name = ttyname(outfd);
    const int fd = name != nullptr ? open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC) : -1;
    if (fd >= 0) {
        device.readfd = fd;
        device.writefd = fd;
        device.inherited = false;
        return true;
    }
    const int why = errno;
    if (inherit(outfd)) {
        return true;
    }
    error = std::string("cannot open the terminal") + (name != nullptr ? " " : "") +
            (name != nullptr ? name : "") + ": " + std::strerror(why);
    return false;
}

void closedevice() {
    if (device.readfd >= 0 && device.readfd != device.writefd) {
        close(device.readfd);
    }
    if (device.writefd >= 0) {
        close(device.writefd);
    }
    device.readfd = -1;
    device.writefd = -1;
    if (device.hastick) {
        timer_delete(device.tick);
        device.hastick = false;
    }
}

int devicereadfd() {
    return device.readfd;
}

int devicewritefd() {
    return device.writefd;
}

ssize_t deviceread(unsigned char *bytes, std::size_t size) {
    if (device.inherited) {
        // Only what is waiting, and under the tick: should another reader of the terminal take
        // it first, the read returns at the tick rather than wait for the next key.
        int waiting = 0;
        if (ioctl(device.readfd, FIONREAD, &waiting) != 0) {
            return -1;
        }
        if (waiting <= 0) {
            return hungup(device.readfd) ? -1 : 0;
        }
        const std::size_t want = std::min(static_cast<std::size_t>(waiting), size);
        armtick(true);
        const ssize_t n = read(device.readfd, bytes, want);
        const int why = errno;
        armtick(false);
        if (n < 0 && (why == EINTR || why == EAGAIN)) {
            return 0;
        }
        return n > 0 ? n : -1;
    }
    for (;;) {
        const ssize_t n = read(device.readfd, bytes, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno == EAGAIN) {
            return 0;
        }
        return n > 0 ? n : -1;
    }
}

ssize_t devicewrite(const char *bytes, std::size_t length) {
    if (!device.inherited) {
        return write(device.writefd, bytes, length);
    }
    const int saved = errno;
    armtick(true);
    const ssize_t n = write(device.writefd, bytes, length);
    const int why = errno;
    armtick(false);
    errno = n < 0 ? why : saved;
    return n;
}

void boundedwrite(const char *bytes, std::size_t length, int wait_ms) {
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    while (length > 0) {
        const ssize_t n = devicewrite(bytes, length);
        if (n > 0) {
            bytes += n;
            length -= static_cast<std::size_t>(n);
            if (length == 0) {
                return;
            }
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return;
        }
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const long spent_ms =
            (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
        if (spent_ms >= wait_ms) {
            return;
        }
        pollfd fd{device.writefd, POLLOUT, 0};
        poll(&fd, 1, static_cast<int>(wait_ms - spent_ms));
    }
}

} // namespace tavoline::terminal

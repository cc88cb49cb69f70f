// getch and kbhit: keys read from the tty on the game's own thread and decoded into the DOS
// console library's codes. Typed-ahead keys wait in the tty and in the decoder, in order.
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <poll.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/replay/tap.h"
#include "platform/terminal/internal.h"
#include "platform/terminal/keydecoder.h"
#include "platform/terminal/terminal.h"

namespace tavoline {

namespace {

using Clock = std::chrono::steady_clock;

// How long a lone Esc waits for the rest of a sequence: long enough for a sequence split across
// reads (a slow link), short enough not to be felt. ESCDELAY (milliseconds) overrides it, as
// it does for curses programs.
constexpr int ESCDELAY_DEFAULT_MS = 40;
constexpr int ESCDELAY_MAX_MS = 10000;

struct Keyboard {
    int fd = -1;
    terminal::KeyDecoder decoder;
    Clock::time_point pendingsince; // when the incomplete sequence's last byte came
    std::chrono::milliseconds escdelay{ESCDELAY_DEFAULT_MS};
};

Keyboard keyboard;

// The terminal is gone (hung up, closed): nothing will ever be typed, so the program ends.
[[noreturn]] void terminalgone() {
    terminal::stop();
    _exit(1);
}

// Reads what the tty holds now, without waiting.
void readavailable() {
    for (;;) {
        pollfd fd{keyboard.fd, POLLIN, 0};
        const int ready = poll(&fd, 1, 0);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return;
        }
        if ((fd.revents & POLLIN) == 0) {
            terminalgone(); // POLLHUP or POLLERR only
        }
        unsigned char bytes[256];
        const ssize_t n = read(keyboard.fd, bytes, sizeof bytes);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (n <= 0) {
            terminalgone();
        }
        terminal::feedkeybytes(keyboard.decoder, bytes, static_cast<std::size_t>(n));
        keyboard.pendingsince = Clock::now();
    }
}

// An incomplete sequence whose next byte did not come in time is decoded as it stands.
void flushifdue() {
    if (terminal::keydecoderwaiting(keyboard.decoder) &&
        Clock::now() - keyboard.pendingsince >= keyboard.escdelay) {
        terminal::flushkeydecoder(keyboard.decoder);
    }
}

int machinekbhit() {
    if (terminal::waitforroom()) {
        terminal::restartdeadlines();
    }
    readavailable();
    flushifdue();
    return keyboard.decoder.codes.empty() ? 0 : 1;
}

int machinegetch() {
    bool waited = terminal::waitforroom();
    for (;;) {
        readavailable();
        flushifdue();
        std::uint8_t code = 0;
        if (terminal::popkeycode(keyboard.decoder, code)) {
            // A key typed while the terminal was too small is taken once the game shows again.
            waited = terminal::waitforroom() || waited;
            if (waited) {
                terminal::restartdeadlines();
            }
            return code;
        }
        int timeout_ms = -1;
        if (terminal::keydecoderwaiting(keyboard.decoder)) {
            const auto left = keyboard.escdelay - (Clock::now() - keyboard.pendingsince);
            timeout_ms =
                static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
            timeout_ms = timeout_ms < 0 ? 0 : timeout_ms;
        }
        if (timeout_ms != 0) {
            terminal::framenow();
        }
        pollfd fd{keyboard.fd, POLLIN, 0};
        poll(&fd, 1, timeout_ms);
        waited = waited || timeout_ms != 0;
    }
}

// What the game reads passes the recorder and player of games.
constexpr replay::MachineKeys machinekeys{machinekbhit, machinegetch};

} // namespace

int kbhit() {
    return replay::tapkbhit(machinekeys);
}

int getch() {
    return replay::tapgetch(machinekeys);
}

namespace terminal {

void startkeyboard(int infd) {
    keyboard.fd = infd;
    if (const char *env = std::getenv("ESCDELAY"); env != nullptr && *env != '\0') {
        char *end = nullptr;
        const long ms = std::strtol(env, &end, 10);
        if (*end == '\0' && ms >= 0) {
            keyboard.escdelay =
                std::chrono::milliseconds(ms > ESCDELAY_MAX_MS ? ESCDELAY_MAX_MS : ms);
        }
    }
}

} // namespace terminal

} // namespace tavoline

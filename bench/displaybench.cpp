// One frame of the terminal back end, measured end to end: a move's two cells written into the
// cell memory, the game's delay that shows them, the memory compared, the bytes built and
// written to a pseudo-terminal. The time is the real time from the cells' writing to the first
// byte of the frame at the other end of the pseudo-terminal, the latency a player sees. Frames
// are spaced by the machine's own limit of 60 a second, outside the timing.
#include <benchmark/benchmark.h>

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

#include "platform/pc/backend.h"
#include "platform/platform.h"
#include "platform/terminal/terminal.h"

namespace {

using namespace tavoline;

constexpr auto FRAME_SPACING = std::chrono::milliseconds(18); // just over one 60 Hz frame

// Reads what the display wrote; false if nothing came within `timeout_ms`. `first` is when the
// first byte came.
bool drain(int fd, int timeout_ms, std::size_t &bytes,
           std::chrono::steady_clock::time_point &first) {
    bool any = false;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, any ? 2 : timeout_ms) <= 0) {
            return any;
        }
        if (!any) {
            first = std::chrono::steady_clock::now();
        }
        char buffer[8192];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            return any;
        }
        bytes += static_cast<std::size_t>(n);
        any = true;
    }
}

void BM_displayframe_move(benchmark::State &state) {
    int master = -1;
    int slave = -1;
    winsize size{};
    size.ws_row = SCREEN_ROWS;
    size.ws_col = SCREEN_COLS;
    if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    setenv("TERM", "xterm-256color", 1);
    std::string error;
    const pc::Backend *const backend = terminal::start({.outfd = slave}, error);
    if (backend == nullptr) {
        state.SkipWithError(("the terminal back end did not start: " + error).c_str());
        return;
    }
    pc::start(*backend, 0);
    unsigned char *const cells = cellmemory(VIDSEG_COLOR);
    std::size_t bytes = 0;
    std::chrono::steady_clock::time_point first;
    delay(1);
    drain(master, 500, bytes, first); // the first frame: the whole screen
    bytes = 0;
    int column = 0;
    std::size_t frames = 0;
    for (auto _ : state) {
        std::this_thread::sleep_for(FRAME_SPACING); // the next frame is due
        const auto start = std::chrono::steady_clock::now();
        // A worm's move along row 12: the tail's cell cleared, the head's cell drawn.
        unsigned char *const row = cells + 12 * SCREEN_COLS * 2;
        row[2 * column] = ' ';
        column = (column + 1) % (SCREEN_COLS - 1);
        row[2 * column + 2] = 220;
        row[2 * column + 3] = 0x1E;
        delay(1); // the game's wait, which shows the frame at its start
        if (!drain(master, 1000, bytes, first)) {
            state.SkipWithError("the display drew nothing");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(first - start).count());
        ++frames;
    }
    state.counters["bytes/frame"] =
        frames ? static_cast<double>(bytes) / static_cast<double>(frames) : 0.0;
    pc::stop();
    close(slave);
    close(master);
}
BENCHMARK(BM_displayframe_move)->UseManualTime()->Iterations(300)->Unit(benchmark::kMicrosecond);

} // namespace

// Window bench: the real program's window (--window) on a virtual X display. Start to the first
// complete frame (the title screen's text read back from the window's pixels), and the CPU the
// program takes per 10 s at the title and in play: with the window's own surface in the X
// server's shared memory, and with the surface through SDL's renderer, as SDL gives it where
// the window system has none of its own (Wayland); on a display without a graphics card that
// renderer is Mesa's software OpenGL.
//
// Usage: tavoline_windowbench PATH_TO_TAVOLINE [RUNS]
// The terminal's figures for the same things come from termbench.py (make bench runs both).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "xscreen.h"

using namespace std::chrono_literals;
using tavoline::testing::ReadScreen;
using tavoline::testing::XScreen;
using Clock = std::chrono::steady_clock;

namespace {

const std::string TITLE = "- *    T a v o l i n e    * -";
const std::string PRESSANYKEY = "Press any key to continue";
const std::string STARTBOX = " Push Space bar to start!";
constexpr double MOVE_S = 50000 / 490000.0; // the play loop's wait with one worm
constexpr int SIDE = 8; // moves per side of the square the worm is steered round
constexpr auto MEASURE = 10s;

// CPU time of every thread of the process, from the scheduler's nanosecond counters, as the
// terminal bench takes it.
double cpuseconds(pid_t pid) {
    const std::string base = "/proc/" + std::to_string(pid) + "/task";
    double total = 0;
    std::error_code error;
    for (const auto &task : std::filesystem::directory_iterator(base, error)) {
        std::ifstream f(task.path() / "schedstat");
        unsigned long long ns = 0;
        if (f >> ns) {
            total += static_cast<double>(ns) / 1e9;
        }
    }
    return total;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

struct Figures {
    double startms = 0;
    double cputitle = 0;
    double cpuplay = 0;
};

bool titledrawn(const ReadScreen &s) {
    return XScreen::text(s, 25, 3, static_cast<int>(TITLE.size())) == TITLE &&
           XScreen::text(s, 27, 22, static_cast<int>(PRESSANYKEY.size())) == PRESSANYKEY;
}

// One run: start, title, then play steered round a square.
bool run(const std::string &program, const std::vector<std::string> &env, bool measurecpu,
         Figures &fig) {
    XScreen x(program, {"--mute"}, env);
    x.setpoll(1ms);
    if (!x.waitforwindow(15s)) {
        std::fprintf(stderr, "windowbench: no window: %s\n", x.error().c_str());
        return false;
    }
    // Reading only the two rows it needs, a poll takes a few milliseconds; the frame was there
    // when the poll that saw it began.
    const Clock::time_point deadline = Clock::now() + 15s;
    for (;;) {
        const Clock::time_point polled = Clock::now();
        if (titledrawn(x.screen({3, 22}))) {
            fig.startms = std::chrono::duration<double, std::milli>(polled - x.started()).count();
            break;
        }
        if (polled > deadline) {
            const ReadScreen s = x.screen({3, 22});
            std::fprintf(stderr, "windowbench: no title: '%s' '%s' %s\n",
                         XScreen::text(s, 0, 3, 80).c_str(), XScreen::text(s, 0, 22, 80).c_str(),
                         x.stderrtext().c_str());
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    if (!measurecpu) {
        return true;
    }
    x.setpoll(50ms);
    double c0 = cpuseconds(x.pid());
    Clock::time_point t0 = Clock::now();
    std::this_thread::sleep_for(MEASURE);
    fig.cputitle = (cpuseconds(x.pid()) - c0) * 10.0 /
                   std::chrono::duration<double>(Clock::now() - t0).count();

    x.key("x");
    if (!x.waitfortext(27, 12, STARTBOX)) {
        std::fprintf(stderr, "windowbench: no level box\n");
        return false;
    }
    x.key("space");
    std::this_thread::sleep_for(1s); // the first moves settle
    const char *turns[] = {"Down", "Left", "Up", "Right"};
    const auto side =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(SIDE * MOVE_S));
    c0 = cpuseconds(x.pid());
    t0 = Clock::now();
    for (int turn = 0; Clock::now() - t0 < MEASURE; ++turn) {
        std::this_thread::sleep_until(t0 + (turn + 1) * side);
        x.key(turns[turn % 4]);
    }
    fig.cpuplay = (cpuseconds(x.pid()) - c0) * 10.0 /
                  std::chrono::duration<double>(Clock::now() - t0).count();
    return true;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: tavoline_windowbench PATH_TO_TAVOLINE [RUNS]\n");
        return 2;
    }
    const std::string program = argv[1];
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    struct Renderer {
        const char *name;
        std::vector<std::string> env;
    };
    const Renderer renderers[] = {{"The window's surface (X11 shared memory)", {}},
                                  {"Through SDL's renderer (SDL_FRAMEBUFFER_ACCELERATION=1)",
                                   {"SDL_FRAMEBUFFER_ACCELERATION=1"}}};
    std::printf("| Window figure | %s | %s |\n|---|---|---|\n", renderers[0].name,
                renderers[1].name);
    std::vector<double> start[2];
    Figures cpu[2];
    for (int r = 0; r < 2; ++r) {
        for (int i = 0; i < runs; ++i) {
            Figures fig;
            if (!run(program, renderers[r].env, false, fig)) {
                return 1;
            }
            start[r].push_back(fig.startms);
        }
        if (!run(program, renderers[r].env, true, cpu[r])) {
            return 1;
        }
    }
    std::printf("| Start to first complete frame, ms (median of %d) | %.0f | %.0f |\n", runs,
                median(start[0]), median(start[1]));
    std::printf("| CPU per 10 s at the title, s | %.4f | %.4f |\n", cpu[0].cputitle,
                cpu[1].cputitle);
    std::printf("| CPU per 10 s of play, s | %.4f | %.4f |\n", cpu[0].cpuplay, cpu[1].cpuplay);
    return 0;
}

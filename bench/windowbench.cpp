// Window bench: the real program's window (--window) on a virtual X display, beside xterm running
// the terminal mode on a display of its own. Start to the first complete frame, and the CPU per
// 10 s while the intro tune plays, at the title after the tune and in play: of the program's
// process (xterm's and the game's for xterm), and of those together with the X server; the peak
// memory. The window is measured with its own surface in the X server's shared memory, and with
// the surface through SDL's renderer, as SDL gives it where the window system has none of its
// own (Wayland); on a display without a graphics card that renderer is Mesa's software OpenGL.
//
// Usage: tavoline_windowbench PATH_TO_TAVOLINE [TERMINAL_FIGURES] [--runs N] [--starts N]
// TERMINAL_FIGURES is the file termbench.py --figures writes (make bench runs both): the terminal
// mode's own figures, set beside the window's.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <poll.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/spawn.h"
#include "xscreen.h"

using namespace std::chrono_literals;
using tavoline::testing::ReadScreen;
using tavoline::testing::XScreen;
using Clock = std::chrono::steady_clock;

namespace {

const std::string TITLE = "- *    T a v o l i n e    * -";
const std::string PRESSANYKEY = "Press any key to continue";
const std::string STARTBOX = " Push Space bar to start!";
constexpr int TITLE_COLUMN = 25;
constexpr int TITLE_ROW = 3;
constexpr int PRESSANYKEY_COLUMN = 27;
constexpr int PRESSANYKEY_ROW = 22;
constexpr int TEXT_COLUMNS = 80;
constexpr int TEXT_ROWS = 25;
constexpr double DELAY_UNITS_PER_S = 490000.0;
constexpr double MOVE_S = 50000 / DELAY_UNITS_PER_S; // the play loop's wait with one worm
// The intro tune with its hook, as the terminal bench counts it; it starts with the first frame.
constexpr double INTRO_TUNE_S = 746000 / DELAY_UNITS_PER_S;
constexpr double TUNE_CPU_FROM_S = 0.1;       // the tune's CPU from this long after the first frame
constexpr double TUNE_CPU_UNTIL_END_S = 0.05; // to this long before the tune's end
constexpr double TITLE_AFTER_TUNE_S = 0.6;    // the title's CPU from this long after the tune
constexpr int SIDE = 8;                       // moves per side of the square the worm is steered
constexpr auto MEASURE = 10s;

Clock::duration seconds(double s) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
}

double since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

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

double cpuseconds(const std::vector<pid_t> &pids) {
    double total = 0;
    for (const pid_t pid : pids) {
        total += cpuseconds(pid);
    }
    return total;
}

// The peak resident memory of the processes (VmHWM), MiB.
double peakmib(const std::vector<pid_t> &pids) {
    double total = 0;
    for (const pid_t pid : pids) {
        std::ifstream f("/proc/" + std::to_string(pid) + "/status");
        std::string line;
        while (std::getline(f, line)) {
            if (line.rfind("VmHWM:", 0) == 0) {
                total += std::atof(line.c_str() + 6) / 1024.0;
            }
        }
    }
    return total;
}

// The children of a process with the given name (its comm), from /proc.
std::vector<pid_t> children(pid_t parent, const std::string &name) {
    std::vector<pid_t> out;
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string pid = entry.path().filename();
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream f(entry.path() / "stat");
        std::string stat;
        std::getline(f, stat);
        // pid (comm) state ppid ...: the name may hold spaces, so it is read between the brackets.
        const std::size_t open = stat.find('(');
        const std::size_t close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) {
            continue;
        }
        std::istringstream rest(stat.substr(close + 1));
        std::string state;
        pid_t ppid = 0;
        rest >> state >> ppid;
        if (ppid == parent && stat.substr(open + 1, close - open - 1) == name) {
            out.push_back(static_cast<pid_t>(std::stol(pid)));
        }
    }
    return out;
}

// One figure over the runs: the median, and half the range of the runs (the largest less the
// smallest, halved) as a percentage of the median, as the terminal bench gives it.
struct Figure {
    std::vector<double> values;

    double median() const {
        if (values.empty()) {
            return NAN;
        }
        std::vector<double> v = values;
        std::sort(v.begin(), v.end());
        const std::size_t n = v.size();
        return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }

    std::string cell(int digits) const {
        if (values.empty()) {
            return "n/a";
        }
        char text[64];
        std::snprintf(text, sizeof text, "%.*f", digits, median());
        const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
        const double half = (*hi - *lo) / 2;
        if (values.size() < 2 || half <= 0 || median() <= 0) {
            return text;
        }
        // Whole per cents, or tenths below one, as the terminal bench writes them.
        const double percent = 100 * half / median();
        char spread[32];
        if (percent >= 1) {
            std::snprintf(spread, sizeof spread, " ±%.0f%%", percent);
        } else if (percent >= 0.05) {
            std::snprintf(spread, sizeof spread, " ±%.1f%%", percent);
        } else {
            std::snprintf(spread, sizeof spread, " ±<0.1%%");
        }
        return text + std::string(spread);
    }
};

// The figures of one run. "x" are those of the process (or processes) and the X server together.
struct Run {
    double startms = NAN;
    double cputune = NAN;
    double cputitle = NAN;
    double cpuplay = NAN;
    double xtune = NAN;
    double xtitle = NAN;
    double xplay = NAN;
    double peakmib = NAN;
};

// What is measured, the same way for the window and for xterm.
class Subject {
  public:
    virtual ~Subject() = default;
    virtual bool waitforwindow() = 0;
    virtual bool titledrawn() = 0;
    virtual bool levelboxshown() = 0;
    virtual void key(const char *keysym) = 0;
    virtual std::vector<pid_t> clients() = 0; // the processes of the player's program
    virtual pid_t server() = 0;
    virtual Clock::time_point started() = 0;
    virtual std::string why() = 0;
};

// The program's own window, through the end-to-end test's X client.
class GameWindow : public Subject {
  public:
    GameWindow(const std::string &program, const std::vector<std::string> &env)
        : x_(program, {"--mute"}, env) {
        x_.setpoll(1ms);
    }
    bool waitforwindow() override {
        const bool found = x_.waitforwindow(15s);
        const std::vector<pid_t> servers = children(getpid(), "Xvfb");
        server_ = servers.size() == 1 ? servers[0] : -1;
        x_.setpoll(50ms);
        return found;
    }
    // Reading only the two rows it needs, a poll takes a few milliseconds.
    bool titledrawn() override {
        const ReadScreen s = x_.screen({TITLE_ROW, PRESSANYKEY_ROW});
        return XScreen::text(s, TITLE_COLUMN, TITLE_ROW, static_cast<int>(TITLE.size())) == TITLE &&
               XScreen::text(s, PRESSANYKEY_COLUMN, PRESSANYKEY_ROW,
                             static_cast<int>(PRESSANYKEY.size())) == PRESSANYKEY;
    }
    bool levelboxshown() override { return x_.waitfortext(27, 12, STARTBOX); }
    void key(const char *keysym) override { x_.key(keysym); }
    std::vector<pid_t> clients() override { return {x_.pid()}; }
    pid_t server() override { return server_; }
    Clock::time_point started() override { return x_.started(); }
    std::string why() override { return x_.error() + " " + x_.stderrtext(); }

  private:
    XScreen x_;
    pid_t server_ = -1;
};

pid_t spawn(const std::vector<std::string> &argv, const std::vector<std::string> &extra) {
    return tavoline::testing::spawnprogram(argv, extra, {"WAYLAND_DISPLAY", "SDL_*", "TMUX*"},
                                           tavoline::testing::SPAWN_NULL,
                                           tavoline::testing::SPAWN_NULL);
}

int ignoreerror(Display *, XErrorEvent *) {
    return 0;
}

// xterm running the terminal mode, 80x25 with no border, on a virtual X display of its own.
// Its text is not read back: the title is taken as drawn when the rows of the title and of "Press
// any key" both show more than one colour where their text goes (before the picture those cells
// are all one colour, xterm's background or the game's).
class XTerm : public Subject {
  public:
    explicit XTerm(const std::string &program)
        // The kernel keeps the first 15 bytes of a program's name as its comm.
        : comm_(std::filesystem::path(program).filename().string().substr(0, 15)) {
        int pipefd[2];
        if (pipe2(pipefd, O_CLOEXEC) != 0) {
            why_ = "no pipe";
            return;
        }
        fcntl(pipefd[1], F_SETFD, 0);
        server_ = spawn({"Xvfb", "-displayfd", std::to_string(pipefd[1]), "-screen", "0",
                         "1280x800x24", "-nolisten", "tcp"},
                        {});
        ::close(pipefd[1]);
        std::string number;
        const Clock::time_point deadline = Clock::now() + 15s;
        while (Clock::now() < deadline && number.find('\n') == std::string::npos) {
            pollfd p = {pipefd[0], POLLIN, 0};
            if (poll(&p, 1, 100) > 0) {
                char buffer[16];
                const ssize_t n = read(pipefd[0], buffer, sizeof buffer);
                if (n <= 0) {
                    break;
                }
                number.append(buffer, static_cast<std::size_t>(n));
            }
        }
        ::close(pipefd[0]);
        if (server_ < 0 || number.empty()) {
            why_ = "Xvfb did not start";
            return;
        }
        // Built by appending: GCC 12's optimiser warns (-Wrestrict) of `":" + std::string&&`.
        std::string name = ":";
        name += number.substr(0, number.find('\n'));
        display_ = XOpenDisplay(name.c_str());
        if (display_ == nullptr) {
            why_ = "cannot connect to " + name;
            return;
        }
        XSetErrorHandler(ignoreerror);
        started_ = Clock::now();
        xterm_ = spawn({"xterm", "-geometry", "80x25", "-b", "0", "-e", program, "--mute"},
                       {"DISPLAY=" + name, "LANG=C.UTF-8", "LC_ALL=C.UTF-8"});
        if (xterm_ < 0) {
            why_ = "xterm did not start";
        }
    }
    ~XTerm() override {
        for (const pid_t pid : clients()) {
            kill(pid, SIGKILL);
        }
        if (xterm_ > 0) {
            waitpid(xterm_, nullptr, 0);
        }
        if (display_ != nullptr) {
            XCloseDisplay(display_);
        }
        if (server_ > 0) {
            kill(server_, SIGTERM);
            waitpid(server_, nullptr, 0);
        }
    }
    XTerm(const XTerm &) = delete;
    XTerm &operator=(const XTerm &) = delete;

    bool waitforwindow() override {
        const Clock::time_point end = Clock::now() + 15s;
        while (display_ != nullptr && xterm_ > 0 && Clock::now() < end) {
            Window root = 0;
            Window parent = 0;
            Window *kids = nullptr;
            unsigned count = 0;
            if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &kids, &count) !=
                0) {
                for (unsigned i = 0; i < count && window_ == 0; ++i) {
                    XWindowAttributes a;
                    if (XGetWindowAttributes(display_, kids[i], &a) != 0 &&
                        a.map_state == IsViewable && a.width >= TEXT_COLUMNS) {
                        window_ = kids[i];
                    }
                }
                if (kids != nullptr) {
                    XFree(kids);
                }
            }
            if (window_ != 0) {
                // No window manager: the keys go where the focus is put.
                XSetInputFocus(display_, window_, RevertToPointerRoot, CurrentTime);
                XSync(display_, False);
                return true;
            }
            std::this_thread::sleep_for(1ms);
        }
        why_ = "no xterm window";
        return false;
    }
    bool titledrawn() override {
        return twocolours(TITLE_COLUMN, TITLE_ROW, static_cast<int>(TITLE.size())) &&
               twocolours(PRESSANYKEY_COLUMN, PRESSANYKEY_ROW,
                          static_cast<int>(PRESSANYKEY.size()));
    }
    bool levelboxshown() override {
        std::this_thread::sleep_for(500ms); // not read back: the box comes at once
        return true;
    }
    void key(const char *keysym) override {
        const KeyCode code = XKeysymToKeycode(display_, XStringToKeysym(keysym));
        XTestFakeKeyEvent(display_, code, True, CurrentTime);
        XTestFakeKeyEvent(display_, code, False, CurrentTime);
        XSync(display_, False);
    }
    std::vector<pid_t> clients() override {
        if (xterm_ <= 0) {
            return {};
        }
        if (game_ <= 0) {
            const std::vector<pid_t> games = children(xterm_, comm_);
            game_ = games.size() == 1 ? games[0] : -1;
        }
        std::vector<pid_t> out = {xterm_};
        if (game_ > 0) {
            out.push_back(game_);
        }
        return out;
    }
    pid_t server() override { return server_; }
    Clock::time_point started() override { return started_; }
    std::string why() override { return why_; }

  private:
    bool twocolours(int column, int row, int n) {
        XWindowAttributes a;
        if (window_ == 0 || XGetWindowAttributes(display_, window_, &a) == 0) {
            return false;
        }
        const int cw = a.width / TEXT_COLUMNS;
        const int ch = a.height / TEXT_ROWS;
        XImage *const image =
            XGetImage(display_, window_, column * cw, row * ch, static_cast<unsigned>(n * cw),
                      static_cast<unsigned>(ch), AllPlanes, ZPixmap);
        if (image == nullptr) {
            return false;
        }
        std::set<unsigned long> colours;
        for (int y = 0; y < image->height && colours.size() < 2; ++y) {
            for (int x = 0; x < image->width && colours.size() < 2; ++x) {
                colours.insert(XGetPixel(image, x, y));
            }
        }
        XDestroyImage(image);
        return colours.size() >= 2;
    }

    Display *display_ = nullptr;
    ::Window window_ = 0;
    pid_t server_ = -1;
    pid_t xterm_ = -1;
    pid_t game_ = -1;
    std::string comm_;
    std::string why_;
    Clock::time_point started_;
};

// Start to the first complete frame: from starting the program to the first poll (every
// millisecond) that reads the title screen's text; the frame was there when that poll began.
bool firstframe(Subject &s, Run &run, Clock::time_point &seen) {
    if (!s.waitforwindow()) {
        std::fprintf(stderr, "windowbench: no window: %s\n", s.why().c_str());
        return false;
    }
    const Clock::time_point deadline = Clock::now() + 15s;
    for (;;) {
        const Clock::time_point polled = Clock::now();
        if (s.titledrawn()) {
            seen = polled;
            run.startms = std::chrono::duration<double, std::milli>(polled - s.started()).count();
            return true;
        }
        if (polled > deadline) {
            std::fprintf(stderr, "windowbench: no title: %s\n", s.why().c_str());
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
}

// CPU per 10 s of the player's processes and of those with the X server, over the time `during`
// runs.
template <typename F> void cpu(Subject &s, double &own, double &withserver, F during) {
    const std::vector<pid_t> pids = s.clients();
    const pid_t server = s.server();
    const double c0 = cpuseconds(pids);
    const double x0 = server > 0 ? cpuseconds(server) : NAN;
    const Clock::time_point t0 = Clock::now();
    during();
    const double elapsed = since(t0);
    const double c1 = cpuseconds(pids);
    own = (c1 - c0) * 10.0 / elapsed;
    withserver = server > 0 ? (c1 - c0 + cpuseconds(server) - x0) * 10.0 / elapsed : NAN;
}

// One full run: the first frame, the intro tune, the title after it, then play steered round a
// square.
bool measure(Subject &s, Run &run) {
    Clock::time_point first;
    if (!firstframe(s, run, first)) {
        return false;
    }
    std::this_thread::sleep_until(first + seconds(TUNE_CPU_FROM_S));
    cpu(s, run.cputune, run.xtune, [&] {
        std::this_thread::sleep_until(first + seconds(INTRO_TUNE_S - TUNE_CPU_UNTIL_END_S));
    });
    std::this_thread::sleep_until(first + seconds(INTRO_TUNE_S + TITLE_AFTER_TUNE_S));
    cpu(s, run.cputitle, run.xtitle, [] { std::this_thread::sleep_for(MEASURE); });

    s.key("x");
    if (!s.levelboxshown()) {
        std::fprintf(stderr, "windowbench: no level box\n");
        return false;
    }
    s.key("space");
    std::this_thread::sleep_for(1s); // the level's tune, and the first moves settle
    const char *turns[] = {"Down", "Left", "Up", "Right"};
    const Clock::duration side = seconds(SIDE * MOVE_S);
    cpu(s, run.cpuplay, run.xplay, [&] {
        const Clock::time_point t0 = Clock::now();
        for (int turn = 0; Clock::now() - t0 < MEASURE; ++turn) {
            std::this_thread::sleep_until(t0 + (turn + 1) * side);
            s.key(turns[turn % 4]);
        }
    });
    run.peakmib = peakmib(s.clients());
    return true;
}

struct Variant {
    const char *name;
    std::function<std::unique_ptr<Subject>()> make;
    std::vector<Run> starts;
    std::vector<Run> runs;
};

// The terminal mode's figures from termbench.py --figures: name, median, cell.
struct Terminal {
    std::map<std::string, std::pair<double, std::string>> figures;

    explicit Terminal(const char *path) {
        if (path == nullptr) {
            return;
        }
        std::ifstream f(path);
        std::string line;
        while (std::getline(f, line)) {
            std::istringstream fields(line);
            std::string name;
            std::string median;
            std::string cell;
            if (std::getline(fields, name, '\t') && std::getline(fields, median, '\t') &&
                std::getline(fields, cell)) {
                figures[name] = {std::atof(median.c_str()), cell};
            }
        }
    }
    std::string cell(const std::string &name) const {
        const auto it = figures.find(name);
        return it == figures.end() ? "n/a" : it->second.second;
    }
    double median(const std::string &name) const {
        const auto it = figures.find(name);
        return it == figures.end() ? NAN : it->second.first;
    }
};

std::string ratio(double ours, double theirs) {
    if (!(theirs > 0) || std::isnan(ours)) {
        return "n/a";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.2fx", ours / theirs);
    return text;
}

} // namespace

int main(int argc, char **argv) {
    const char *program = nullptr;
    const char *terminalfigures = nullptr;
    int runs = 3;
    int starts = 5;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--starts") == 0 && i + 1 < argc) {
            starts = std::max(1, std::atoi(argv[++i]));
        } else if (program == nullptr) {
            program = argv[i];
        } else {
            terminalfigures = argv[i];
        }
    }
    if (program == nullptr) {
        std::fprintf(stderr, "usage: tavoline_windowbench PATH_TO_TAVOLINE [TERMINAL_FIGURES] "
                             "[--runs N] [--starts N]\n");
        return 2;
    }
    const std::string path = program;
    const Terminal terminal(terminalfigures);
    Variant variants[] = {
        {"Window (the window's own surface, X11 shared memory)",
         [&] { return std::make_unique<GameWindow>(path, std::vector<std::string>{}); },
         {},
         {}},
        {"Through SDL's renderer (`SDL_FRAMEBUFFER_ACCELERATION=1`, Mesa's software OpenGL)",
         [&] {
             return std::make_unique<GameWindow>(
                 path, std::vector<std::string>{"SDL_FRAMEBUFFER_ACCELERATION=1"});
         },
         {},
         {}},
        {"xterm running the terminal mode", [&] { return std::make_unique<XTerm>(path); }, {}, {}},
    };

    // The starts, then the full runs, each round going through the three in turn.
    for (int i = 0; i < starts; ++i) {
        for (Variant &v : variants) {
            Run run;
            Clock::time_point seen;
            std::unique_ptr<Subject> s = v.make();
            if (!firstframe(*s, run, seen)) {
                return 1;
            }
            v.starts.push_back(run);
        }
    }
    for (int i = 0; i < runs; ++i) {
        for (Variant &v : variants) {
            std::fprintf(stderr, "windowbench: run %d of %d: %s ...\n", i + 1, runs, v.name);
            Run run;
            std::unique_ptr<Subject> s = v.make();
            if (!measure(*s, run)) {
                return 1;
            }
            v.runs.push_back(run);
        }
    }

    auto figure = [](const std::vector<Run> &rs, double Run::*field) {
        Figure f;
        for (const Run &r : rs) {
            if (!std::isnan(r.*field)) {
                f.values.push_back(r.*field);
            }
        }
        return f;
    };
    std::printf(
        "| Window figure | %s | %s | %s | Terminal mode alone | Window vs xterm | Window vs "
        "terminal | Goal |  |\n|---|---|---|---|---|---|---|---|---|\n",
        variants[0].name, variants[1].name, variants[2].name);
    struct Row {
        std::string name;
        bool starts;
        double Run::*field;
        int digits;
        const char *terminal; // the terminal mode's figure, or nullptr
        const char *goal;     // against xterm ('x') or the terminal ('t'), with the factor
        char against;
        double factor;
    };
    const std::string runsof = " (median of " + std::to_string(runs) + ")";
    const Row rows[] = {
        {"Start to first complete frame, ms (median of " + std::to_string(starts) + ")", true,
         &Run::startms, 0, "first_screen_ms", "<= half xterm's", 'x', 0.5},
        {"CPU per 10 s while the intro tune plays, s" + runsof, false, &Run::cputune, 4, "cpu_tune",
         "", 0, 0},
        {"CPU per 10 s at the title (after its tune), s" + runsof, false, &Run::cputitle, 4,
         "cpu_title", "<= 1.2x the terminal's", 't', 1.2},
        {"CPU per 10 s of play, s" + runsof, false, &Run::cpuplay, 4, "cpu_play",
         "<= 1.2x the terminal's", 't', 1.2},
        {"The same with the X server: while the intro tune plays, s", false, &Run::xtune, 4,
         nullptr, "", 0, 0},
        {"The same with the X server: at the title, s", false, &Run::xtitle, 4, nullptr,
         "< xterm's", 'x', 1.0},
        {"The same with the X server: in play, s", false, &Run::xplay, 4, nullptr, "< xterm's", 'x',
         1.0},
        {"Peak resident memory (xterm: xterm and the game), MiB" + runsof, false, &Run::peakmib, 1,
         "rss_peak_mib", "", 0, 0},
    };
    for (const Row &row : rows) {
        Figure f[3];
        for (int v = 0; v < 3; ++v) {
            f[v] = figure(row.starts ? variants[v].starts : variants[v].runs, row.field);
        }
        const double window = f[0].median();
        const double xterm = f[2].median();
        const double term = row.terminal != nullptr ? terminal.median(row.terminal) : NAN;
        std::string verdict;
        const double limit = (row.against == 'x' ? xterm : term) * row.factor;
        if (row.against != 0 && !std::isnan(limit)) {
            // Below xterm's own figure, or at most the factor of the other.
            const bool strict = row.against == 'x' && row.factor == 1.0;
            verdict = (strict ? window < limit : window <= limit) ? "met" : "MISSED";
        }
        std::printf("| %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", row.name.c_str(),
                    f[0].cell(row.digits).c_str(), f[1].cell(row.digits).c_str(),
                    f[2].cell(row.digits).c_str(),
                    row.terminal != nullptr ? terminal.cell(row.terminal).c_str() : "n/a",
                    ratio(window, xterm).c_str(), ratio(window, term).c_str(), row.goal,
                    verdict.c_str());
    }
    return 0;
}

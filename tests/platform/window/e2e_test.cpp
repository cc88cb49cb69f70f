// The real program's window on a virtual X display: what a player sees, read back from the
// window's pixels, and how the program ends.
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/spawn.h"
#include "xscreen.h"

namespace tavoline::testing {
namespace {

using namespace std::chrono_literals;

const std::string TITLE = "- *    T a v o l i n e    * -";
const std::string PRESSANYKEY = "Press any key to continue";
const std::string STARTBOX = " Push Space bar to start!";
const std::string QUITBOX = "      Quit (Y/N)?        ";
const std::string STATUS_ONE = "Level:  1   DIROZ ->  Lives:  5            0";

constexpr int BLACK = 0;
constexpr int BLUE = 1;
constexpr int WHITE = 15;

ReadScreen board(const ReadScreen &s) {
    return s.size() > 1 ? ReadScreen(s.begin() + 1, s.end()) : ReadScreen{};
}

bool sameboard(const ReadScreen &a, const ReadScreen &b) {
    for (std::size_t r = 0; r < a.size() && r < b.size(); ++r) {
        for (std::size_t c = 0; c < a[r].size(); ++c) {
            if (a[r][c].code != b[r][c].code || a[r][c].bg != b[r][c].bg) {
                return false;
            }
        }
    }
    return a.size() == b.size();
}

// In play, Esc and the quit box. On a loaded machine the worm may reach the wall before the
// key lands: the death's box takes Space, and Esc is pressed again.
::testing::AssertionResult askquit(const XScreen &x) {
    x.key("Escape");
    bool answered = false; // the death's box on the screen now was answered
    if (!x.waitfor([&](const ReadScreen &s) {
            const std::string box = XScreen::text(s, 27, 12, 25);
            const bool death = box.find("dies") != std::string::npos;
            if (death && !answered) {
                x.key("space");
                x.key("Escape");
            }
            answered = death;
            return box == QUITBOX;
        })) {
        return ::testing::AssertionFailure() << "no quit box";
    }
    return ::testing::AssertionSuccess();
}

TEST(Window, PlaysFromTheTitleToTheQuitQuestionAndEndsWithStatusZero) {
    XScreen x(TAVOLINE_BINARY, {"--mute"});
    ASSERT_TRUE(x.waitforwindow()) << x.error();
    ASSERT_TRUE(x.waitfortext(25, 3, TITLE))
        << "no title: '" << XScreen::text(x.screen(), 0, 3, 80) << "' stderr: " << x.stderrtext();
    const ReadScreen title = x.screen();
    EXPECT_EQ(XScreen::text(title, 27, 22, 25), PRESSANYKEY);
    for (int c = 25; c < 25 + static_cast<int>(TITLE.size()); ++c) {
        EXPECT_EQ(title[3][static_cast<std::size_t>(c)].bg, BLACK) << "column " << c;
        if (TITLE[static_cast<std::size_t>(c - 25)] != ' ') {
            EXPECT_EQ(title[3][static_cast<std::size_t>(c)].fg, WHITE) << "column " << c;
        }
    }

    x.key("x");
    ASSERT_TRUE(x.waitfortext(27, 12, STARTBOX))
        << "no level box: '" << XScreen::text(x.screen(), 0, 12, 80) << "'";
    x.key("space");
    ASSERT_TRUE(x.waitfor([](const ReadScreen &s) {
        return XScreen::text(s, 0, 0, static_cast<int>(STATUS_ONE.size())) == STATUS_ONE &&
               XScreen::text(s, 27, 12, 25) != STARTBOX;
    })) << "no play: '"
        << XScreen::text(x.screen(), 0, 0, 80) << "'";
    const ReadScreen playing = x.screen();
    EXPECT_EQ(playing[10][40].bg, BLUE) << "the board";
    EXPECT_TRUE(
        x.waitfor([&](const ReadScreen &s) { return !sameboard(board(s), board(playing)); }, 5s))
        << "the worm does not move";

    ASSERT_TRUE(askquit(x));
    x.key("y");
    const int status = x.waitforexit();
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status << "; stderr: " << x.stderrtext();
    EXPECT_EQ(WEXITSTATUS(status), 0) << x.stderrtext();
}

TEST(Window, ClosingTheWindowEndsTheGameAsCtrlCDoes) {
    XScreen x(TAVOLINE_BINARY, {"--mute"});
    ASSERT_TRUE(x.waitforwindow()) << x.error();
    ASSERT_TRUE(x.waitfortext(25, 3, TITLE)) << x.stderrtext();
    x.close();
    const int status = x.waitforexit();
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status << "; stderr: " << x.stderrtext();
    EXPECT_EQ(WTERMSIG(status), SIGINT);
}

// A signal that ends the program reaches the game through the window's events: the way out runs
// (the recording gets its last line) and the program ends by that signal.
TEST(Window, SigtermEndsTheGameByItselfWithTheRecordingComplete) {
    char dir[] = "/tmp/tavoline-window-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string recording = std::string(dir) + "/game.rec";
    {
        XScreen x(TAVOLINE_BINARY, {"--mute", "--record", recording.c_str()});
        ASSERT_TRUE(x.waitforwindow()) << x.error();
        ASSERT_TRUE(x.waitfortext(25, 3, TITLE)) << x.stderrtext();
        kill(x.pid(), SIGTERM);
        const int status = x.waitforexit();
        ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status << "; stderr: " << x.stderrtext();
        EXPECT_EQ(WTERMSIG(status), SIGTERM);
    }
    std::FILE *file = std::fopen(recording.c_str(), "r");
    ASSERT_NE(file, nullptr);
    std::string last;
    char line[256];
    while (std::fgets(line, sizeof line, file) != nullptr) {
        last = line;
    }
    std::fclose(file);
    std::remove(recording.c_str());
    rmdir(dir);
    EXPECT_EQ(last.rfind("end ", 0), 0u) << "the recording's last line: " << last;
}

bool titleshown(const ReadScreen &s) {
    return XScreen::text(s, 25, 3, static_cast<int>(TITLE.size())) == TITLE &&
           XScreen::text(s, 27, 22, static_cast<int>(PRESSANYKEY.size())) == PRESSANYKEY;
}

// Only what changed is drawn and sent; what the window system asks for again, and a window of
// another size, get the whole picture.
TEST(Window, ShowsTheWholePictureAgainAfterBeingCoveredAndResized) {
    XScreen x(TAVOLINE_BINARY, {"--mute"});
    ASSERT_TRUE(x.waitforwindow()) << x.error();
    ASSERT_TRUE(x.waitfor(titleshown)) << x.stderrtext();
    x.cover(300ms);
    EXPECT_TRUE(x.waitfor(titleshown, 5s)) << "not drawn again where it was covered";
    x.resize(1000, 660); // the picture at scale 1, letterboxed
    EXPECT_TRUE(x.waitfor(titleshown, 5s)) << "not drawn again at 1000x660";
    x.key("x");
    EXPECT_TRUE(x.waitfortext(27, 12, STARTBOX, 5s))
        << "the level box after the resize: '" << XScreen::text(x.screen(), 0, 12, 80) << "'";
}

// Where the window system has no surface of its own (Wayland), SDL gives one through its
// renderer; here OpenGL on Mesa's software rasterizer.
TEST(Window, ShowsTheTitleThroughSdlsRenderer) {
    XScreen x(TAVOLINE_BINARY, {"--mute"}, {"SDL_FRAMEBUFFER_ACCELERATION=1"});
    ASSERT_TRUE(x.waitforwindow()) << x.error();
    EXPECT_TRUE(x.waitfor(titleshown))
        << "no title: '" << XScreen::text(x.screen(), 0, 3, 80) << "' stderr: " << x.stderrtext();
}

// A display number with no server behind it on this machine.
std::string displaywithoutserver() {
    for (int n = 9999; n > 9000; --n) {
        if (access(("/tmp/.X11-unix/X" + std::to_string(n)).c_str(), F_OK) != 0) {
            return ":" + std::to_string(n);
        }
    }
    return ":9999";
}

// The program run with `env` in place of the display's variables; its status and all it wrote
// (standard output and error together).
struct Ended {
    int status = -1;
    std::string text;
};
Ended runwithout(const std::vector<std::string> &env) {
    char path[] = "/tmp/tavoline_window_nodisplay_XXXXXX";
    const int out = mkstemp(path);
    std::vector<std::string> with = env;
    // SDL's D-Bus keeps allocations for the life of the process (see xscreen.cpp).
    with.emplace_back("ASAN_OPTIONS=detect_leaks=0");
    Ended ended;
    const pid_t pid =
        spawnprogram({TAVOLINE_BINARY, "--window", "--mute"}, with,
                     {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "ASAN_OPTIONS"}, out, out);
    if (pid > 0) {
        waitpid(pid, &ended.status, 0);
    }
    if (FILE *f = std::fopen(path, "r")) {
        char buffer[4096];
        ended.text.assign(buffer, std::fread(buffer, 1, sizeof buffer, f));
        std::fclose(f);
    }
    close(out);
    unlink(path);
    return ended;
}

// Without a display, or with one that cannot be opened, the program says which in one line and
// ends, writing nothing else on the terminal it was started from; it never plays unseen on one
// of SDL's drivers that show nothing.
TEST(Window, WithoutADisplayOneLineNamingItAndStatusOne) {
    const std::string none = displaywithoutserver();
    struct Case {
        std::vector<std::string> env;
        std::string said;
    };
    const Case cases[] = {
        {{}, "tavoline: no display for the window (neither DISPLAY nor WAYLAND_DISPLAY is set)\n"},
        {{"DISPLAY=" + none}, "tavoline: cannot open the display " + none + " (DISPLAY)\n"},
        {{"DISPLAY=nonsense"}, "tavoline: cannot open the display nonsense (DISPLAY)\n"},
        {{"DISPLAY=" + none + ".7"},
         "tavoline: cannot open the display " + none + ".7 (DISPLAY)\n"},
        {{"DISPLAY=" + none + "\x1b[2J"},
         "tavoline: cannot open the display " + none + "?[2J (DISPLAY)\n"},
        // Asked for by name, SDL's own word.
        {{"DISPLAY=" + none, "SDL_VIDEODRIVER=x11"},
         "tavoline: no window can be opened: x11 not available\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.env.empty() ? "no display" : c.env.back());
        const Ended ended = runwithout(c.env);
        ASSERT_TRUE(WIFEXITED(ended.status)) << "status " << ended.status << ": " << ended.text;
        EXPECT_EQ(WEXITSTATUS(ended.status), 1);
        EXPECT_EQ(ended.text, c.said);
    }
}

std::string lastline(const std::string &path);

// One of SDL's drivers that show nothing is taken when asked for by name, as tests do: the game
// plays on it, and a SIGTERM ends it by the way out (the recording's last line).
TEST(Window, PlaysOnSdlsOffscreenDriverWhenAskedForByName) {
    char dir[] = "/tmp/tavoline-window-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string recording = std::string(dir) + "/game.rec";
    const std::string audio = std::string(dir) + "/audio";
    {
        // The speaker into a file of SDL's: the title's tune there says the title is up.
        XScreen x(
            TAVOLINE_BINARY, {"--record", recording.c_str()},
            {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + audio});
        // A second thread (SDL's, or the window's signal thread) comes once the ending signals
        // are blocked for the way out.
        const auto deadline = std::chrono::steady_clock::now() + 15s;
        std::size_t threads = 0;
        while (threads < 2 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(20ms);
            std::error_code error;
            const std::filesystem::path tasks = "/proc/" + std::to_string(x.pid()) + "/task";
            threads = 0;
            for (auto it = std::filesystem::directory_iterator(tasks, error);
                 !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
                ++threads;
            }
        }
        // Past the window's opening: the title's tune sounds.
        const auto sounding = [&] {
            std::error_code error;
            return std::filesystem::file_size(audio, error) > 0 && !error;
        };
        while (!sounding() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(20ms);
        }
        EXPECT_TRUE(sounding()) << "no title tune; stderr: " << x.stderrtext();
        kill(x.pid(), SIGTERM);
        const int status = x.waitforexit();
        ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status << "; stderr: " << x.stderrtext();
        EXPECT_EQ(WTERMSIG(status), SIGTERM);
    }
    EXPECT_EQ(lastline(recording).rfind("end ", 0), 0u) << lastline(recording);
    std::filesystem::remove_all(dir);
}

std::string lastline(const std::string &path) {
    std::string last;
    if (std::FILE *file = std::fopen(path.c_str(), "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, file) != nullptr) {
            last = line;
        }
        std::fclose(file);
    }
    return last;
}

std::string filetext(const std::string &path) {
    std::string text;
    if (std::FILE *file = std::fopen(path.c_str(), "r")) {
        char buffer[4096];
        text.assign(buffer, std::fread(buffer, 1, sizeof buffer, file));
        std::fclose(file);
    }
    return text;
}

// From the window's title into play: a key, the level's box, Space, the worms moving.
::testing::AssertionResult intoplay(XScreen &x) {
    if (!x.waitforwindow()) {
        return ::testing::AssertionFailure() << x.error();
    }
    if (!x.waitfortext(25, 3, TITLE)) {
        return ::testing::AssertionFailure() << "no title; stderr: " << x.stderrtext();
    }
    x.key("x");
    if (!x.waitfortext(27, 12, STARTBOX)) {
        return ::testing::AssertionFailure() << "no level box";
    }
    x.key("space");
    if (!x.waitfor([](const ReadScreen &s) {
            return XScreen::text(s, 0, 0, static_cast<int>(STATUS_ONE.size())) == STATUS_ONE &&
                   XScreen::text(s, 27, 12, 25) != STARTBOX;
        })) {
        return ::testing::AssertionFailure() << "no play";
    }
    return ::testing::AssertionSuccess();
}

// The window destroyed by another client (`xdotool windowclose`, a window manager's kill) ends
// the game as a close does, by the way out: the line on leaving, the best score, the end by
// SIGINT, and no word of Xlib's. Both while a frame is drawn at every move (play) and while
// nothing is drawn (the quit question, whose hidden cursor wakes nothing).
class WindowDestroyed : public ::testing::TestWithParam<bool> {};

TEST_P(WindowDestroyed, EndsTheGameAsACloseDoes) {
    const bool inbox = GetParam();
    char dir[] = "/tmp/tavoline-window-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string state = std::string(dir) + "/state";
    {
        XScreen x(TAVOLINE_BINARY, {"--mute"}, {"XDG_STATE_HOME=" + state});
        ASSERT_TRUE(intoplay(x));
        if (inbox) {
            ASSERT_TRUE(askquit(x));
        }
        x.destroy();
        const int status = x.waitforexit();
        ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status << "; stderr: " << x.stderrtext();
        EXPECT_EQ(WTERMSIG(status), SIGINT);
        EXPECT_EQ(x.stderrtext(), "");
        EXPECT_EQ(x.stdouttext().rfind("Diroz: level 1, ", 0), 0u) << x.stdouttext();
    }
    const std::string best = filetext(state + "/tavoline/best");
    EXPECT_EQ(best.rfind("tavoline best 1\nlevel 1\nscore ", 0), 0u) << best;
    std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Window, WindowDestroyed, ::testing::Values(false, true),
                         [](const auto &p) { return p.param ? "InTheQuitBox" : "InPlay"; });

// A machine without a sound card: ALSA's library says nothing of it on the terminal that the
// window was started from (a file here), the game plays in silence, and with TAVOLINE_DEBUG
// it says why on leaving. The card is one that no machine has.
class WindowWithoutSoundCard : public ::testing::TestWithParam<bool> {};

TEST_P(WindowWithoutSoundCard, LeavesStderrToTheGame) {
    const bool debug = GetParam();
    std::vector<std::string> environment = {"SDL_AUDIODRIVER=alsa",
                                            "ALSA_CARD=tavoline-no-such-card"};
    if (debug) {
        environment.emplace_back("TAVOLINE_DEBUG=1");
    }
    XScreen x(TAVOLINE_BINARY, {}, environment);
    ASSERT_TRUE(x.waitforwindow()) << x.error();
    ASSERT_TRUE(x.waitfortext(25, 3, TITLE)) << x.stderrtext();
    x.key("x");
    ASSERT_TRUE(x.waitfortext(27, 12, STARTBOX)) << "no level box; stderr: " << x.stderrtext();
    x.close();
    const int status = x.waitforexit();
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status << "; stderr: " << x.stderrtext();
    if (debug) {
        EXPECT_NE(x.stderrtext().find("tavoline: no sound: "), std::string::npos) << x.stderrtext();
    } else {
        EXPECT_EQ(x.stderrtext(), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Window, WindowWithoutSoundCard, ::testing::Values(false, true),
                         [](const auto &p) { return p.param ? "Debug" : "Quiet"; });

// The X server ending under the game (a crash, a session closed) ends the program by the way
// out, as a terminal going away does: the line on leaving, the best score, the recording's
// last line, one line saying what happened, and the end by SIGHUP.
TEST(Window, TheDisplayGoingAwayEndsTheGameByTheWayOut) {
    char dir[] = "/tmp/tavoline-window-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string recording = std::string(dir) + "/game.rec";
    const std::string state = std::string(dir) + "/state";
    {
        XScreen x(TAVOLINE_BINARY, {"--mute", "--record", recording.c_str()},
                  {"XDG_STATE_HOME=" + state});
        ASSERT_TRUE(intoplay(x));
        x.killserver();
        const int status = x.waitforexit();
        ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status << "; stderr: " << x.stderrtext();
        EXPECT_EQ(WTERMSIG(status), SIGHUP);
        EXPECT_EQ(x.stderrtext(), "tavoline: the display " + x.displayname() + " went away\n");
        EXPECT_EQ(x.stdouttext().rfind("Diroz: level 1, ", 0), 0u) << x.stdouttext();
    }
    EXPECT_EQ(lastline(recording).rfind("end ", 0), 0u) << lastline(recording);
    const std::string best = filetext(state + "/tavoline/best");
    EXPECT_EQ(best.rfind("tavoline best 1\nlevel 1\nscore ", 0), 0u) << best;
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace tavoline::testing

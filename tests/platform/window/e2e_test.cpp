// The real program's window on a virtual X display: what a player sees, read back from the
// window's pixels, and how the program ends.
#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "xscreen.h"

extern char **environ;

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

    x.key("Escape");
    ASSERT_TRUE(x.waitfortext(27, 12, QUITBOX)) << "no quit box";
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

// Without a display the program says so in one line and ends, writing nothing on the
// terminal it was started from.
TEST(Window, WithoutADisplayOneLineAndStatusOne) {
    char path[] = "/tmp/tavoline_window_nodisplay_XXXXXX";
    const int out = mkstemp(path);
    ASSERT_GE(out, 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out, 1);
    posix_spawn_file_actions_adddup2(&actions, out, 2);
    std::vector<std::string> envstrings;
    for (char **e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        if (entry.rfind("DISPLAY=", 0) != 0 && entry.rfind("WAYLAND_DISPLAY=", 0) != 0) {
            envstrings.push_back(entry);
        }
    }
    std::vector<char *> envp;
    for (std::string &e : envstrings) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    char program[] = TAVOLINE_BINARY;
    char option[] = "--window";
    char *argv[] = {program, option, nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, program, &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    std::string text;
    if (FILE *f = std::fopen(path, "r")) {
        char buffer[4096];
        text.assign(buffer, std::fread(buffer, 1, sizeof buffer, f));
        std::fclose(f);
    }
    close(out);
    unlink(path);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(text, "tavoline: no display for the window (neither DISPLAY nor WAYLAND_DISPLAY is "
                    "set)\n");
}

} // namespace
} // namespace tavoline::testing

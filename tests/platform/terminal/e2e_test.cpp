// The real program in a real terminal (tmux): what a player sees and what is left behind.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <pwd.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/replay/endbox.h"
#include "screentexts.h"
#include "tmuxpane.h"

namespace tavoline::testing {
namespace {

using namespace std::chrono_literals;
using Screen = std::vector<std::u32string>;

// The board: every row below the status line.
Screen board(const Screen &s) {
    return s.size() > 1 ? Screen(s.begin() + 1, s.end()) : Screen{};
}

// From the intro to play: a key, the level box, Space, the status line.
void startplaying(const TmuxPane &pane, const std::string &status = STATUS_ONE) {
    ASSERT_TRUE(pane.waitfortext(25, 3, TITLE)) << "no intro; stderr: " << pane.stderrtext();
    pane.sendkeys("x");
    ASSERT_TRUE(pane.waitfortext(27, 12, STARTBOX)) << "no level box";
    pane.sendkeys("Space");
    ASSERT_TRUE(pane.waitfor([&](const Screen &s) {
        return TmuxPane::cells(s, 0, 0, static_cast<int>(status.size())) == status &&
               TmuxPane::cells(s, 27, 12, 25) != STARTBOX;
    })) << "no status line: '"
        << pane.cells(0, 0, 80) << "'";
}

bool wormmoves(const TmuxPane &pane) {
    const Screen before = board(pane.screen());
    return pane.waitfor([&](const Screen &s) { return board(s) != before; }, 5s);
}

bool boxgone(const TmuxPane &pane, const std::string &box,
             std::chrono::milliseconds deadline = 15s) {
    return pane.waitfor([&](const Screen &s) { return TmuxPane::cells(s, 27, 12, 25) != box; },
                        deadline);
}

// The program ended, and the terminal is as it was: its settings, the shell's screen, the cursor.
void expectgivenback(const TmuxPane &pane) {
    EXPECT_EQ(pane.sttyafter(), pane.sttybefore());
    EXPECT_EQ(pane.flagsafter(), pane.flagsbefore()) << "the shell's descriptor was changed";
    EXPECT_FALSE(pane.alternatescreen()) << "the alternate screen is left on";
    EXPECT_TRUE(pane.cursorvisible()) << "the cursor is left hidden";
}

TEST(Program, PlaysFromTheIntroToTheQuitQuestionAndGivesTheTerminalBack) {
    const TmuxPane pane("");
    ASSERT_TRUE(pane.waitfortext(25, 3, TITLE)) << "stderr: " << pane.stderrtext();
    EXPECT_EQ(pane.cells(27, 22, 25), PRESSANYKEY);
    startplaying(pane);
    EXPECT_TRUE(wormmoves(pane)) << "the worm does not move";

    pane.sendkeys("Escape");
    ASSERT_TRUE(pane.waitfortext(27, 12, QUITBOX)) << "no quit box";
    pane.sendkeys("n");
    ASSERT_TRUE(
        pane.waitfor([](const Screen &s) { return TmuxPane::cells(s, 27, 12, 25) != QUITBOX; }));
    EXPECT_TRUE(wormmoves(pane)) << "no play after N";

    pane.sendkeys("Escape");
    ASSERT_TRUE(pane.waitfortext(27, 12, QUITBOX));
    pane.sendkeys("y");
    EXPECT_EQ(pane.waitforexit(), 0) << pane.stderrtext();
    EXPECT_EQ(pane.sttyafter(), pane.sttybefore());
    // The screen the shell had before is back: none of the game is left on it.
    EXPECT_TRUE(pane.waitfor(
        [](const Screen &s) {
            for (const auto &row : s) {
                if (row.find(U'\u2588') != std::u32string::npos) {
                    return false;
                }
            }
            return true;
        },
        3s));
    // Then the line on leaving, on the shell's screen.
    EXPECT_TRUE(pane.waitfor(
        [](const Screen &s) {
            for (const auto &row : s) {
                if (row.find(U"Diroz: level 1, ") == 0 &&
                    row.find(U". Best so far: level 1, ") != std::u32string::npos) {
                    return true;
                }
            }
            return false;
        },
        3s))
        << "no line on leaving";
    EXPECT_EQ(pane.file("state/tavoline/best").rfind("tavoline best 1\nlevel 1\nscore ", 0), 0u)
        << "the best score: " << pane.file("state/tavoline/best");
}

// The arrows' escape sequences reach the game as arrows: their Esc byte is never taken for the
// Esc key (which would ask the quit question) and their letters never for keys of their own.
TEST(Program, ArrowKeysAreNotEscOrLetters) {
    const TmuxPane pane("");
    startplaying(pane);
    for (const char *key : {"Up", "Left", "Down", "Right"}) {
        pane.sendkeys(key);
        EXPECT_TRUE(wormmoves(pane)) << key;
        EXPECT_NE(pane.cells(27, 12, 25), QUITBOX) << key;
    }
}

// Whatever ends the program, it ends by that signal, and the terminal is as it was before: every
// signal whose default action ends the process, the ones the kernel sends for a fault included.
struct SignalCase {
    const char *name;
    int sig;
};

const SignalCase signalcases[] = {
    {"TERM", SIGTERM}, {"HUP", SIGHUP},   {"QUIT", SIGQUIT}, {"SEGV", SIGSEGV},
    {"INT", SIGINT},   {"PIPE", SIGPIPE}, {"USR1", SIGUSR1}, {"USR2", SIGUSR2},
    {"ALRM", SIGALRM}, {"XCPU", SIGXCPU}, {"XFSZ", SIGXFSZ}, {"VTALRM", SIGVTALRM},
    {"PROF", SIGPROF}, {"SYS", SIGSYS},   {"TRAP", SIGTRAP}, {"STKFLT", SIGSTKFLT},
    {"PWR", SIGPWR},   {"IO", SIGIO},
};

class ProgramSignal : public ::testing::TestWithParam<SignalCase> {};

TEST_P(ProgramSignal, WhilePlayingGivesTheTerminalBackAndEndsByIt) {
    const TmuxPane pane("");
    startplaying(pane);
    pane.signal(GetParam().sig);
    // What the shell reports for a program ended by a signal: 128 and its number.
    EXPECT_EQ(pane.waitforexit(), 128 + GetParam().sig) << pane.stderrtext();
    expectgivenback(pane);
}

INSTANTIATE_TEST_SUITE_P(Program, ProgramSignal, ::testing::ValuesIn(signalcases),
                         [](const ::testing::TestParamInfo<SignalCase> &param) {
                             return std::string(param.param.name);
                         });

// Closing the terminal ends the program by SIGHUP whatever the game shows: the title, the start
// box, play, the pause box, the quit box.
struct PhaseCase {
    const char *name;
    void (*reach)(const TmuxPane &pane);
};

const PhaseCase phasecases[] = {
    {"Title", [](const TmuxPane &pane) { ASSERT_TRUE(pane.waitfortext(25, 3, TITLE)); }},
    {"StartBox",
     [](const TmuxPane &pane) {
         ASSERT_TRUE(pane.waitfortext(25, 3, TITLE));
         pane.sendkeys("x");
         ASSERT_TRUE(pane.waitfortext(27, 12, STARTBOX));
     }},
    {"Play", [](const TmuxPane &pane) { startplaying(pane); }},
    {"PauseBox",
     [](const TmuxPane &pane) {
         startplaying(pane);
         pane.sendkeys("p");
         ASSERT_TRUE(pane.waitfortext(27, 12, PAUSEBOX));
     }},
    {"QuitBox",
     [](const TmuxPane &pane) {
         startplaying(pane);
         pane.sendkeys("Escape");
         ASSERT_TRUE(pane.waitfortext(27, 12, QUITBOX));
     }},
};

class ProgramHangup : public ::testing::TestWithParam<PhaseCase> {};

TEST_P(ProgramHangup, ClosingTheTerminalEndsBySighup) {
    const TmuxPane pane("");
    GetParam().reach(pane);
    if (HasFatalFailure()) {
        return;
    }
    pane.close();
    EXPECT_EQ(pane.waitforexit(), 128 + SIGHUP) << pane.stderrtext();
}

INSTANTIATE_TEST_SUITE_P(Program, ProgramHangup, ::testing::ValuesIn(phasecases),
                         [](const ::testing::TestParamInfo<PhaseCase> &param) {
                             return std::string(param.param.name);
                         });

// Sound that cannot keep up (SDL's file driver waiting 30 s a buffer) never holds up the exit.
TEST(Program, ASlowSoundDriverDoesNotHoldTheWayOut) {
    const TmuxPane pane("", 80, 25,
                        "SDL_AUDIODRIVER=disk SDL_DISKAUDIODELAY=30000 "
                        "SDL_DISKAUDIOFILE={dir}/audio");
    startplaying(pane);
    pane.sendkeys("Escape");
    ASSERT_TRUE(pane.waitfortext(27, 12, QUITBOX)) << "no quit box";
    pane.sendkeys("y");
    // Far more than leaving takes, far less than the driver's wait.
    EXPECT_EQ(pane.waitforexit(3s), 0)
        << "the way out waits for the sound; stderr: " << pane.stderrtext();
    expectgivenback(pane);
    // The way out runs once: the speaker is waited for, and its silence told, once.
    const std::string text = pane.stderrtext();
    const std::string silent = "the sound system did not answer";
    const std::size_t told = text.find(silent);
    EXPECT_NE(told, std::string::npos) << text;
    EXPECT_EQ(text.find(silent, told + 1), std::string::npos) << "told more than once: " << text;
}

// A held arrow's repeats do not pile up: the different arrow after them turns the worm at once.
// Diroz sets off to the right from the middle of row 12; thirty moves up would take it into the
// top wall before the turn, while one move up and then left takes it left along row 12.
TEST(Program, AHeldArrowDoesNotDelayTheNextTurn) {
    const TmuxPane pane("");
    startplaying(pane);
    const Screen start = pane.screen();
    std::string keys;
    for (int k = 0; k < 30; ++k) {
        keys += "Up ";
    }
    pane.sendkeys(keys + "Left");
    const auto turnedleft = [&](const Screen &s) {
        for (int r = 10; r <= 14; ++r) {
            for (int c = 2; c <= 44; ++c) {
                const std::string cell = TmuxPane::cells(s, c, r, 1);
                if (cell != TmuxPane::cells(start, c, r, 1) &&
                    (cell == "\u2580" || cell == "\u2584" || cell == "\u2588")) {
                    return true;
                }
            }
        }
        return false;
    };
    ASSERT_TRUE(pane.waitfor(turnedleft, 10s)) << "Diroz does not turn left";
    EXPECT_EQ(pane.cells(0, 0, static_cast<int>(STATUS_ONE.size())), STATUS_ONE)
        << "Diroz lost a life before the turn";
}

// 200 kB pasted into the game: the keyboard buffer keeps 15 of them and the rest is read and
// dropped, so that an Esc afterwards is answered within a few ticks. An Esc that comes while
// the buffer is still full is dropped too, as on the PC; the player presses it again.
TEST(Program, APasteFloodDoesNotHoldUpEsc) {
    const TmuxPane pane("");
    startplaying(pane);
    // Letters the game ignores in play, each different from the one before.
    const std::string letters = "zxcvbmqertuio";
    std::string flood;
    while (flood.size() < 200 * 1024) {
        flood += letters;
    }
    pane.paste(flood);
    bool asked = false;
    for (int tries = 0; tries < 10 && !asked; ++tries) {
        pane.sendkeys("Escape");
        asked = pane.waitfortext(27, 12, QUITBOX, 1s);
    }
    ASSERT_TRUE(asked) << "Esc is not answered after the paste";
    pane.sendkeys("y");
    EXPECT_EQ(pane.waitforexit(), 0) << pane.stderrtext();
    expectgivenback(pane);
}

// Esc and Y in one write, as a quick player types them: the quit question and its answer.
TEST(Program, EscAndYTogetherQuit) {
    const TmuxPane pane("");
    startplaying(pane);
    pane.sendkeys("Escape y");
    EXPECT_EQ(pane.waitforexit(), 0) << pane.stderrtext();
    expectgivenback(pane);
}

// Mouse reports in the X10 form (left on by another program) are swallowed whole: the space of
// a left button's report does not close the pause box.
TEST(Program, AnX10MouseReportIsNotAKey) {
    const TmuxPane pane("");
    startplaying(pane);
    pane.sendkeys("p");
    ASSERT_TRUE(pane.waitfortext(27, 12, PAUSEBOX)) << "no pause box";
    pane.sendkeys("-H 1b 5b 4d 20 21 21");
    pane.sendkeys("-H 1b 5b 4d 21 21 21");
    EXPECT_FALSE(boxgone(pane, PAUSEBOX, 1s)) << "a mouse report closed the pause box";
    pane.sendkeys("Space");
    EXPECT_TRUE(boxgone(pane, PAUSEBOX)) << "Space does not close the pause box";
    EXPECT_TRUE(wormmoves(pane));
}

// Flow control is off: Ctrl+S is a key the game ignores, the picture goes on, and a signal
// still ends the program.
TEST(Program, CtrlSNeitherFreezesThePictureNorBlocksASignal) {
    const TmuxPane pane("");
    startplaying(pane);
    pane.sendkeys("C-s");
    EXPECT_TRUE(wormmoves(pane)) << "the picture froze";
    pane.signal(SIGTERM);
    EXPECT_EQ(pane.waitforexit(), 128 + SIGTERM);
    expectgivenback(pane);
}

// Stopped (Ctrl+Z, here as a signal) and continued: the shell has the terminal meanwhile, and
// the game comes back in the pause box, so that the player finds it where it was.
TEST(Program, AStoppedGameComesBackPaused) {
    const TmuxPane pane("");
    startplaying(pane);
    pane.signal(SIGTSTP);
    const auto end = std::chrono::steady_clock::now() + 15s;
    while (pane.alternatescreen() && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_FALSE(pane.alternatescreen()) << "the terminal is not given back while stopped";
    pane.signal(SIGCONT);
    ASSERT_TRUE(pane.waitfortext(27, 12, PAUSEBOX)) << "the game does not come back paused";
    EXPECT_TRUE(pane.alternatescreen());
    pane.sendkeys("Space");
    EXPECT_TRUE(boxgone(pane, PAUSEBOX));
    EXPECT_TRUE(wormmoves(pane)) << "no play after Space";
    pane.sendkeys("Escape");
    ASSERT_TRUE(pane.waitfortext(27, 12, QUITBOX));
    pane.sendkeys("y");
    EXPECT_EQ(pane.waitforexit(), 0) << pane.stderrtext();
    expectgivenback(pane);
}

TEST(Program, CtrlCEndsTheGameCleanly) {
    const TmuxPane pane("");
    startplaying(pane);
    pane.sendkeys("C-c");
    EXPECT_EQ(pane.waitforexit(), 128 + 2);
    EXPECT_EQ(pane.sttyafter(), pane.sttybefore());
}

TEST(Program, ASmallTerminalSaysSoAndTheGameWaitsForIt) {
    const TmuxPane pane("", 70, 20);
    const auto saysso = [](const Screen &s) {
        for (const auto &row : s) {
            if (row.find(U"80x25") != std::u32string::npos) {
                return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(pane.waitfor(saysso)) << "no message; stderr: " << pane.stderrtext();
    pane.resize(80, 25);
    ASSERT_TRUE(pane.waitfortext(25, 3, TITLE));
    startplaying(pane);

    pane.resize(70, 20);
    ASSERT_TRUE(pane.waitfor(saysso));
    std::this_thread::sleep_for(1s);
    pane.resize(80, 25);
    ASSERT_TRUE(pane.waitfortext(0, 0, STATUS_ONE)) << "the game is not shown again";
    // The game was held: it comes back paused, and Space goes on.
    ASSERT_TRUE(pane.waitfortext(27, 12, PAUSEBOX)) << "the game does not come back paused";
    pane.sendkeys("Space");
    EXPECT_TRUE(boxgone(pane, PAUSEBOX));
    EXPECT_TRUE(wormmoves(pane));
}

TEST(Program, TwoPlayersShowTheTwoWormStatusLine) {
    const TmuxPane pane("--players 2");
    startplaying(pane, STATUS_TWO);
}

TEST(Program, BadOptionsExitWithUsage) {
    // --mute and --volume are either-or, in either order.
    for (const char *arguments :
         {"--bogus", "--players 3", "--players", "--mute --volume 30", "--volume=30 --mute"}) {
        const TmuxPane pane(arguments);
        EXPECT_EQ(pane.waitforexit(), 2) << arguments;
        EXPECT_NE(pane.stderrtext().find("usage: tavoline"), std::string::npos) << arguments;
        EXPECT_EQ(pane.sttyafter(), pane.sttybefore());
    }
}

// --help and --version into a file that cannot take them (a full disk): a message and status 1.
class ProgramFullOutput : public ::testing::TestWithParam<const char *> {};

TEST_P(ProgramFullOutput, IsAnError) {
    const std::string command =
        std::string(TAVOLINE_BINARY) + " " + GetParam() + " 2>&1 >/dev/full </dev/null";
    FILE *pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[256] = {};
    const std::size_t n = std::fread(line, 1, sizeof line - 1, pipe);
    const int status = pclose(pipe);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::string text(line, n);
    EXPECT_EQ(text.rfind("tavoline: cannot write the ", 0), 0u) << text;
}

INSTANTIATE_TEST_SUITE_P(Program, ProgramFullOutput, ::testing::Values("--help", "--version"),
                         [](const ::testing::TestParamInfo<const char *> &param) {
                             return std::string(param.param + 2);
                         });

TEST(Program, NoTerminalIsOneLineAndAFailure) {
    const std::string command = std::string(TAVOLINE_BINARY) + " </dev/null 2>&1 >/dev/null";
    FILE *pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[256] = {};
    const std::size_t n = std::fread(line, 1, sizeof line - 1, pipe);
    const int status = pclose(pipe);
    EXPECT_NE(WEXITSTATUS(status), 0);
    const std::string text(line, n);
    EXPECT_NE(text.find("terminal"), std::string::npos) << text;
    EXPECT_EQ(text.find('\n'), text.size() - 1) << text;
}

TEST(Program, UnknownTerminalTypeIsOneLineAndAFailure) {
    const TmuxPane pane("", 80, 25, "TERM=no-such-terminal SDL_AUDIODRIVER=dummy");
    EXPECT_EQ(pane.waitforexit(), 1);
    const std::string text = pane.stderrtext();
    EXPECT_NE(text.find("no-such-terminal"), std::string::npos) << text;
    EXPECT_EQ(text.find('\n'), std::string::npos) << "more than one line: " << text;
    EXPECT_EQ(pane.sttyafter(), pane.sttybefore());
}

// A directory of the test's own for recordings, removed with what it holds.
struct TempDir {
    std::string path;
    TempDir() {
        char name[] = "/tmp/tavoline-rec-XXXXXX";
        path = mkdtemp(name) != nullptr ? name : "/tmp";
    }
    ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
    std::string file(const char *name) const { return path + "/" + name; }
};

// After su from root's terminal the program runs as a user who may not open the terminal again
// by its name (it is root's): it plays on the descriptors it inherited, and leaves them as they
// were. Only where the tests run as root, with runuser and the user nobody.
TEST(Program, PlaysOnTheInheritedTerminalWhereItsNameCannotBeOpened) {
    const passwd *const nobody = getpwnam("nobody");
    if (geteuid() != 0 || nobody == nullptr || access("/usr/sbin/runuser", X_OK) != 0) {
        GTEST_SKIP() << "needs root, runuser and the user nobody";
    }
    const std::string canrun = "/usr/sbin/runuser -u nobody -- test -x " TAVOLINE_BINARY;
    if (std::system(canrun.c_str()) != 0) {
        GTEST_SKIP() << "nobody cannot run " TAVOLINE_BINARY;
    }
    const TempDir state;
    ASSERT_EQ(chown(state.path.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    const TmuxPane pane("", 80, 25, "SDL_AUDIODRIVER=dummy XDG_STATE_HOME=" + state.path,
                        "/usr/sbin/runuser -u nobody --");
    startplaying(pane);
    EXPECT_TRUE(wormmoves(pane)) << "the worm does not move";
    pane.sendkeys("Escape");
    ASSERT_TRUE(pane.waitfortext(27, 12, QUITBOX)) << "no quit box";
    pane.sendkeys("y");
    EXPECT_EQ(pane.waitforexit(), 0) << pane.stderrtext();
    expectgivenback(pane);
}

bool hasendline(const std::string &path) {
    std::ifstream in(path);
    std::string line;
    std::string last;
    while (std::getline(in, line)) {
        last = line;
    }
    return last.rfind("end ", 0) == 0;
}

// A game recorded in the real terminal and ended by a signal while paused plays back to the same
// screen, status line included; q then ends the playback.
TEST(Program, ARecordedGamePlaysBackToTheSameScreen) {
    const TempDir dir;
    const std::string recording = dir.file("game.rec");
    Screen final;
    {
        const TmuxPane pane("--record " + recording);
        startplaying(pane);
        pane.sendkeys("Up");
        ASSERT_TRUE(wormmoves(pane));
        pane.sendkeys("Left");
        ASSERT_TRUE(wormmoves(pane));
        pane.sendkeys("p");
        ASSERT_TRUE(pane.waitfortext(27, 12, "Game Paused...Push Space!"));
        final = pane.screen();
        pane.signal("TERM");
        EXPECT_EQ(pane.waitforexit(), 128 + 15);
    }
    ASSERT_TRUE(hasendline(recording)) << "the recording is not complete";

    const TmuxPane pane("--replay " + recording);
    // At its end the playback shows a box of its own over the last picture: the recorded screen
    // is what is around it, and the box says the recording has ended.
    const bool same =
        pane.waitfor([&](const Screen &s) { return TmuxPane::endboxover(s, final).empty(); }, 30s);
    const std::string rows = same ? "" : TmuxPane::endboxover(pane.screen(), final);
    EXPECT_TRUE(same) << "the playback does not end on the recorded screen:" << rows
                      << "\nthe recording:\n"
                      << std::ifstream(recording).rdbuf();
    pane.sendkeys("q");
    EXPECT_EQ(pane.waitforexit(), 0) << pane.stderrtext();
    EXPECT_EQ(pane.sttyafter(), pane.sttybefore());
}

TEST(Program, RecordingNeverOverwritesAFile) {
    const TempDir dir;
    const std::string existing = dir.file("kept.rec");
    std::ofstream(existing) << "kept\n";
    const std::string command =
        std::string(TAVOLINE_BINARY) + " --record " + existing + " </dev/null 2>&1 >/dev/null";
    FILE *pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[512] = {};
    const std::size_t n = std::fread(line, 1, sizeof line - 1, pipe);
    EXPECT_EQ(WEXITSTATUS(pclose(pipe)), 1);
    EXPECT_EQ(std::string(line, n),
              "tavoline: " + existing + ": the file exists; it is not overwritten\n");
    std::ifstream in(existing);
    std::string kept;
    std::getline(in, kept);
    EXPECT_EQ(kept, "kept");
}

TEST(Program, ADamagedRecordingIsOneLineNamingFileAndLine) {
    const TempDir dir;
    const std::string damaged = dir.file("damaged.rec");
    std::ofstream(damaged) << "tavoline-replay 1\nhit 5\nkey 6\n";
    const TmuxPane pane("--replay " + damaged);
    EXPECT_EQ(pane.waitforexit(), 1);
    EXPECT_EQ(pane.stderrtext(),
              "tavoline: " + damaged +
                  ": line 3: 'key' is cut short: it wants a read number and a key code");
    EXPECT_EQ(pane.sttyafter(), pane.sttybefore());
}

// A recording whose host was killed (no end, its last line cut) plays to where it was cut; its box
// says so there, and a key leaves as at any end.
TEST(Program, ACutRecordingPlaysToItsCutAndSaysSo) {
    const TmuxPane pane("--mute --replay " TAVOLINE_REPLAY_FIXTURES "/cutshort.rec");
    ASSERT_TRUE(pane.waitfortext(replay::ENDBOX_LEFT + 1, replay::ENDBOX_TOP,
                                 replay::ENDBOX_CUTSHORT_TEXT, 30s))
        << pane.stderrtext();
    EXPECT_TRUE(pane.waitfortext(0, 0, "Level:  1")) << "the game's last picture, under the box";
    pane.sendkeys("x");
    EXPECT_EQ(pane.waitforexit(), 0) << pane.stderrtext();
    EXPECT_EQ(pane.stderrtext(), "");
    EXPECT_EQ(pane.sttyafter(), pane.sttybefore());
}

// Nothing is typed: after the tune and the title's wait the computer plays, and a key brings the
// title back.
TEST(Program, TheDemoPlaysByItselfUntilAKey) {
    const TmuxPane pane("--demo");
    ASSERT_TRUE(pane.waitfortext(25, 3, TITLE)) << "stderr: " << pane.stderrtext();
    ASSERT_TRUE(pane.waitfortext(0, 0, "Level:  1", 30s)) << "no demo game";
    ASSERT_TRUE(pane.waitfor(
        [](const Screen &s) { return TmuxPane::cells(s, 27, 12, 25) != STARTBOX; }, 10s))
        << "the computer does not answer the start box";
    EXPECT_TRUE(wormmoves(pane)) << "no worm moves in the demo";
    pane.sendkeys("x");
    EXPECT_TRUE(pane.waitfortext(25, 3, TITLE)) << "no title after the key";
}

// Ruva set off to the left along row 12 and would stay there unsteered, showing only lower half
// blocks: anything else left of the middle is Ruva turning by itself.
TEST(Program, TheComputerSteersRuva) {
    const TmuxPane pane("--players 2 --computer");
    startplaying(pane, STATUS_TWO);
    const auto ruvaturned = [](const Screen &s) {
        for (int r = 2; r < 24 && r < static_cast<int>(s.size()); ++r) {
            const std::u32string &row = s[static_cast<std::size_t>(r)];
            for (int c = 1; c < 40 && c < static_cast<int>(row.size()); ++c) {
                const char32_t cell = row[static_cast<std::size_t>(c)];
                const bool block = cell == U'\u2580' || cell == U'\u2584' || cell == U'\u2588';
                if (block && !(r == 12 && cell == U'\u2584')) {
                    return true;
                }
            }
        }
        return false;
    };
    EXPECT_TRUE(pane.waitfor(ruvaturned)) << "Ruva does not turn";
}

// The intro tune through SDL's file-writing driver: 48 kHz signed 16-bit mono samples.
struct Note {
    double start_s;
    double length_s;
    double hz;
};

std::vector<Note> notes(const std::vector<std::int16_t> &samples) {
    constexpr double RATE = 48000.0;
    constexpr int LOUD = 1000; // well above the ramp's first samples, well below the tone
    constexpr int GAP = 480;   // 10 ms of silence ends a note (the rests are 36 ms)
    std::vector<Note> found;
    std::size_t i = 0;
    while (i < samples.size()) {
        while (i < samples.size() && std::abs(samples[i]) < LOUD) {
            ++i;
        }
        if (i >= samples.size()) {
            break;
        }
        const std::size_t start = i;
        std::size_t last = i;
        int rises = 0;
        bool low = false;
        std::size_t firstrise = 0;
        std::size_t lastrise = 0;
        for (; i < samples.size() && i - last < GAP; ++i) {
            if (std::abs(samples[i]) >= LOUD) {
                last = i;
            }
            // A rise is a swing from below -LOUD to above +LOUD, so that the fade at the
            // note's end is not counted as one.
            if (samples[i] <= -LOUD) {
                low = true;
            } else if (samples[i] >= LOUD && low) {
                low = false;
                if (rises++ == 0) {
                    firstrise = i;
                }
                lastrise = i;
            }
        }
        const double hz =
            rises > 1 ? (rises - 1) * RATE / static_cast<double>(lastrise - firstrise) : 0;
        found.push_back(
            {static_cast<double>(start) / RATE, static_cast<double>(last - start) / RATE, hz});
    }
    return found;
}

TEST(Program, TheIntroTuneComesOutOfTheSpeaker) {
    char audiotemplate[] = "/tmp/tavoline-audio-XXXXXX";
    const int audiofd = mkstemp(audiotemplate);
    ASSERT_GE(audiofd, 0);
    close(audiofd);
    const std::string audio = audiotemplate;
    const struct Remove {
        std::string path;
        ~Remove() { std::remove(path.c_str()); }
    } remove{audio};
    const TmuxPane pane("", 80, 25, "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=" + audio);
    ASSERT_TRUE(pane.waitfortext(25, 3, TITLE));
    // Three seconds of samples hold the tune (about 1.5 s) and the silence after it.
    constexpr std::size_t WANTED_BYTES = 48000 * 2 * 3;
    const auto end = std::chrono::steady_clock::now() + 20s;
    std::vector<std::int16_t> samples;
    while (std::chrono::steady_clock::now() < end) {
        std::ifstream in(audio, std::ios::binary | std::ios::ate);
        if (in && static_cast<std::size_t>(in.tellg()) >= WANTED_BYTES) {
            samples.resize(WANTED_BYTES / 2);
            in.seekg(0);
            in.read(reinterpret_cast<char *>(samples.data()), WANTED_BYTES);
            break;
        }
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_FALSE(samples.empty()) << "no audio written; stderr: " << pane.stderrtext();

    const std::vector<Note> tune = notes(samples);
    const double expected[] = {247, 278, 312, 278, 247, 278, 312, 247, 247, 247};
    ASSERT_EQ(tune.size(), std::size(expected));
    for (std::size_t k = 0; k < tune.size(); ++k) {
        EXPECT_NEAR(tune[k].hz, expected[k], 2.0) << "note " << k;
        EXPECT_NEAR(tune[k].length_s, 56964 / 490000.0, 0.025) << "note " << k;
    }
    // From the first note's start to the end of the last one's rest: 746000 delay units.
    const double total_s =
        tune.back().start_s + 57000 / 490000.0 + 17600 / 490000.0 - tune.front().start_s;
    EXPECT_NEAR(total_s, 1.52, 0.08);
}

} // namespace
} // namespace tavoline::testing

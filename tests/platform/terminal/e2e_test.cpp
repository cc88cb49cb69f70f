// The real program in a real terminal (tmux): what a player sees and what is left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <pwd.h>
#include <regex>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "e2esupport.h"
#include "platform/pc/signals.h"
#include "platform/replay/endbox.h"
#include "screentexts.h"
#include "support/audionotes.h"
#include "tmuxpane.h"

namespace tavoline::testing {
namespace {

using namespace std::chrono_literals;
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
// signal whose default action ends the process (the machine's own list), and some that the
// kernel sends for a fault.
std::vector<int> signalcases() {
    std::vector<int> sigs(std::begin(pc::ENDING_SIGNALS), std::end(pc::ENDING_SIGNALS));
    sigs.insert(sigs.end(), {SIGSEGV, SIGSYS, SIGTRAP});
    return sigs;
}

class ProgramSignal : public ::testing::TestWithParam<int> {};

TEST_P(ProgramSignal, WhilePlayingGivesTheTerminalBackAndEndsByIt) {
    const TmuxPane pane("");
    startplaying(pane);
    pane.signal(GetParam());
    // What the shell reports for a program ended by a signal: 128 and its number.
    EXPECT_EQ(pane.waitforexit(), 128 + GetParam()) << pane.stderrtext();
    expectgivenback(pane);
}

INSTANTIATE_TEST_SUITE_P(Program, ProgramSignal, ::testing::ValuesIn(signalcases()),
                         [](const ::testing::TestParamInfo<int> &param) {
                             return std::string(sigabbrev_np(param.param));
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

// A machine without a sound card: ALSA's library says nothing of it on stderr (kept in a file
// here, where the terminal does not hide it), and the game plays in silence; with TAVOLINE_DEBUG
// the game says why on leaving. The card is one that no machine has, so that the test is the
// same on a machine with sound.
class ProgramWithoutSoundCard : public ::testing::TestWithParam<bool> {};

TEST_P(ProgramWithoutSoundCard, LeavesStderrToTheGame) {
    const bool debug = GetParam();
    const TmuxPane pane("", 80, 25,
                        std::string("SDL_AUDIODRIVER=alsa ALSA_CARD=tavoline-no-such-card") +
                            (debug ? " TAVOLINE_DEBUG=1" : ""));
    startplaying(pane);
    pane.sendkeys("Escape");
    ASSERT_TRUE(pane.waitfortext(27, 12, QUITBOX)) << "no quit box";
    pane.sendkeys("y");
    EXPECT_EQ(pane.waitforexit(), 0) << pane.stderrtext();
    const std::string text = pane.stderrtext();
    if (debug) {
        EXPECT_NE(text.find("tavoline: no sound: "), std::string::npos) << text;
    } else {
        EXPECT_EQ(text, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Program, ProgramWithoutSoundCard, ::testing::Values(false, true),
                         [](const auto &p) { return p.param ? "Debug" : "Quiet"; });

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
    // The message is drawn while the game is held inside its wait: the hold has begun.
    ASSERT_TRUE(pane.waitfor(saysso));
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

// The options as the usage gives them, each message as the program says it: the first line on
// standard error and the status, with no terminal (so that options taken end at "needs a
// terminal", or for a host that cannot listen, with 1).
struct OptionCase {
    const char *arguments;
    int status;
    const char *said; // the first line, or its start for status 1
};

const OptionCase optioncases[] = {
    {"--host", 1, "tavoline: "},
    {"--host --mute", 1, "tavoline: "},
    {"--host=", 1, "tavoline: "},
    {"--host 127.0.0.1:0 --record", 2, "tavoline: missing the file after '--record'"},
    {"--join http://x", 2,
     "tavoline: the address is HOST[:PORT] or ssh://[USER@]HOST[:SSHPORT][/PORT] with a number "
     "for PORT: 'http://x'"},
    {"--host localhost:x", 2,
     "tavoline: the address is [[ADDRESS:]PORT] with a number for PORT: 'localhost:x'"},
    {"--host 70000", 2, "tavoline: the port is a number from 1 to 65535: '70000'"},
    {"--volume", 2, "tavoline: missing the volume after '--volume'"},
    {"--volume=", 2, "tavoline: the volume is a whole number from 0 to 100, not ''"},
    {"--volume 101", 2, "tavoline: the volume is a whole number from 0 to 100, not '101'"},
    {"--players=3", 2, "tavoline: the number of players is 1 or 2, not '3'"},
    {"--record=", 2, "tavoline: missing the file after '--record='"},
    {"--replay", 2, "tavoline: missing the file after '--replay'"},
    {"--code", 2, "tavoline: missing the code after '--code'"},
    {"--join", 2, "tavoline: missing the host after '--join'"},
    {"--watch=", 2, "tavoline: missing the host after '--watch='"},
    {"--hel", 2, "tavoline: unknown option '--hel'"},
    {"--mute=1", 2, "tavoline: unknown option '--mute=1'"},
    {"game", 2, "tavoline: unknown option 'game'"},
    {"--join a --watch b", 2,
     "tavoline: one game at a time: --join or --watch once, not again '--watch'"},
    {"--code 1 --players 2", 2, "tavoline: the code is for --join or --watch: '--code'"},
    {"--players 1 --computer", 2,
     "tavoline: the computer steers the second worm; it needs two, not '--players 1'"},
    {"--host --demo", 2,
     "tavoline: a hosted game is for two worms, Ruva the guest's or the computer's; it does not "
     "take '--demo'"},
    {"--players 2 --computer --demo --mute", 1, "tavoline: needs a terminal"},
};

TEST(Program, OptionsAreReadAsTheUsageSays) {
    for (const OptionCase &c : optioncases) {
        const std::string command =
            std::string(TAVOLINE_BINARY) + " " + c.arguments + " </dev/null 2>&1 >/dev/null";
        FILE *pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        char text[1024] = {};
        const std::size_t n = std::fread(text, 1, sizeof text - 1, pipe);
        const int status = pclose(pipe);
        const std::string said(text, n);
        const std::string first = said.substr(0, said.find('\n'));
        EXPECT_TRUE(WIFEXITED(status)) << c.arguments;
        EXPECT_EQ(WEXITSTATUS(status), c.status) << c.arguments << ": " << said;
        if (c.status == 2) {
            EXPECT_EQ(first, c.said) << c.arguments;
            EXPECT_NE(said.find("\nusage: tavoline"), std::string::npos) << c.arguments;
        } else {
            EXPECT_EQ(first.rfind(c.said, 0), 0u) << c.arguments << ": " << said;
            EXPECT_EQ(said.find("usage:"), std::string::npos) << c.arguments << ": " << said;
        }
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

TEST(Program, TheComputerSteersRuva) {
    const TmuxPane pane("--players 2 --computer");
    startplaying(pane, STATUS_TWO);
    // Diroz is nobody's and dies at the wall: its boxes are answered. A box for Ruva's death
    // is answered too, and Ruva has then lost a life.
    EXPECT_TRUE(pane.waitfor([&](const Screen &s) {
        if (TmuxPane::cells(s, 27, 12, 25).find("dies") != std::string::npos) {
            pane.sendkeys("Space");
        }
        return ruvaturned(s);
    })) << "Ruva does not turn: "
        << pane.cells(0, 0, 80);
}

// The screen's rows run together, so that a line the terminal wrapped reads whole.
std::string alltext(const Screen &s) {
    std::string text;
    for (int r = 0; r < static_cast<int>(s.size()); ++r) {
        text += TmuxPane::cells(s, 0, r, 80);
    }
    return text;
}

// The computer's Ruva is left out of the best, and the line says so after Ruva's figures; the
// player's Diroz counts.
TEST(Program, TheComputersRuvaDoesNotCountForTheBest) {
    const TmuxPane pane("--players 2 --computer");
    startplaying(pane, STATUS_TWO);
    pane.sendkeys("Escape");
    ASSERT_TRUE(pane.waitfortext(27, 12, QUITBOX));
    pane.sendkeys("y");
    EXPECT_EQ(pane.waitforexit(), 0) << pane.stderrtext();
    const std::string line = "Diroz: level 1, 0 points; Ruva: level 1, 0 points (watched, not "
                             "counted). Best so far: level 1, 0 points.";
    EXPECT_TRUE(pane.waitfor(
        [&](const Screen &s) { return alltext(s).find(line) != std::string::npos; }, 3s))
        << alltext(pane.screen());
    EXPECT_EQ(pane.file("state/tavoline/best"), "tavoline best 1\nlevel 1\nscore 0");
}

// Every command line that the README and the manual page show, run as it stands: it is taken (no
// usage error), and one that plays shows the title. A remote's, a replay's and a window's may end
// for want of a host, a file or a display; a host may find its port taken by another test.
std::vector<std::string> doclines() {
    std::vector<std::string> lines;
    const auto add = [&lines](std::string line) {
        while (!line.empty() && line.back() == ' ') {
            line.pop_back();
        }
        if (std::find(lines.begin(), lines.end(), line) == lines.end()) {
            lines.push_back(line);
        }
    };
    const std::regex command("^(?:[A-Z_]+=\\S+ )*tavoline(?: .*)?$");
    std::ifstream readme(TAVOLINE_SOURCE_DIR "/README.md");
    bool block = false;
    for (std::string line; std::getline(readme, line);) {
        if (line.rfind("```", 0) == 0) {
            block = !block;
            continue;
        }
        if (block) {
            const std::string text = line.substr(0, line.find(" #"));
            if (std::regex_match(text, command)) {
                add(text);
            }
            continue;
        }
        for (std::size_t at = line.find('`'); at != std::string::npos;) {
            const std::size_t end = line.find('`', at + 1);
            if (end == std::string::npos) {
                break;
            }
            const std::string span = line.substr(at + 1, end - at - 1);
            if (std::regex_match(span, command)) {
                add(span);
            }
            at = line.find('`', end + 1);
        }
    }
    // The manual page: ".B tavoline ..." (with the .I and .B lines that go on with it) and quoted
    // lines, outside the synopsis.
    std::ifstream manual(TAVOLINE_SOURCE_DIR "/doc/tavoline.6");
    std::string section;
    std::string pending;
    const auto plain = [](std::string text) {
        for (std::size_t at = text.find("\\-"); at != std::string::npos; at = text.find("\\-")) {
            text.erase(at, 1);
        }
        return text;
    };
    for (std::string line; std::getline(manual, line);) {
        if (line.rfind(".SH ", 0) == 0) {
            section = line.substr(4);
        }
        const bool font = line.rfind(".B ", 0) == 0 || line.rfind(".I ", 0) == 0;
        if (!pending.empty() && font) {
            pending += " " + plain(line.substr(3));
            continue;
        }
        if (!pending.empty()) {
            add(pending);
            pending.clear();
        }
        if (section == "SYNOPSIS") {
            continue;
        }
        std::smatch m;
        if (line.rfind(".B ", 0) == 0 && std::regex_match(plain(line.substr(3)), command)) {
            pending = plain(line.substr(3));
        } else if (std::regex_search(line, m,
                                     std::regex("\"((?:[A-Z_]+=\\S+ )*tavoline[^\"]*)\"")) &&
                   std::regex_match(plain(m[1]), command)) {
            add(plain(m[1]));
        }
    }
    return lines;
}

class ProgramDocLine : public ::testing::TestWithParam<std::string> {};

TEST_P(ProgramDocLine, RunsAsItStands) {
    // In a directory of its own, for the files a line writes (--record).
    char dir[] = "/tmp/tavoline-docline-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    ASSERT_EQ(chdir(dir), 0);
    std::string line = GetParam();
    std::string environment;
    while (line.rfind("tavoline", 0) != 0) {
        const std::size_t space = line.find(' ');
        environment += line.substr(0, space) + " ";
        line.erase(0, space + 1);
    }
    if (environment.find("SDL_AUDIODRIVER=") == std::string::npos) {
        environment += "SDL_AUDIODRIVER=dummy";
    }
    const std::string arguments = line.size() > 8 ? line.substr(9) : "";
    const TmuxPane pane(arguments, 80, 25, environment);
    const bool titled = pane.waitfor(
        [&](const Screen &s) {
            return TmuxPane::cells(s, 25, 3, static_cast<int>(TITLE.size())) == TITLE ||
                   !pane.file("status").empty();
        },
        5s);
    const std::string status = pane.file("status");
    const std::string said = pane.stderrtext();
    EXPECT_EQ(said.find("usage:"), std::string::npos) << said;
    EXPECT_NE(status, "2\n") << said;
    const bool mayend = arguments.find("--join") != std::string::npos ||
                        arguments.find("--watch") != std::string::npos ||
                        arguments.find("--replay") != std::string::npos ||
                        arguments.find("--window") != std::string::npos;
    const bool portbusy = arguments.find("--host") != std::string::npos &&
                          (said.find("in use") != std::string::npos ||
                           said.find("cannot listen") != std::string::npos);
    if (!mayend && !portbusy) {
        EXPECT_TRUE(titled && status.empty()) << "no title; status " << status << ": " << said;
    }
    std::system(("rm -rf " + std::string(dir)).c_str());
}

INSTANTIATE_TEST_SUITE_P(Docs, ProgramDocLine, ::testing::ValuesIn(doclines()),
                         [](const ::testing::TestParamInfo<std::string> &param) {
                             std::string name = std::to_string(param.index) + "_";
                             for (const char c : param.param) {
                                 name += std::isalnum(static_cast<unsigned char>(c)) != 0 ? c : '_';
                             }
                             return name;
                         });

// The loudest sample, and the level most of them are at (a square wave's, but for its edges).
std::pair<int, int> levelsof(const std::vector<std::int16_t> &samples) {
    std::map<int, int> counts;
    int peak = 0;
    for (const std::int16_t s : samples) {
        const int a = std::abs(s);
        peak = std::max(peak, a);
        counts[a] += a != 0 ? 1 : 0;
    }
    const auto most =
        std::max_element(counts.begin(), counts.end(),
                         [](const auto &a, const auto &b) { return a.second < b.second; });
    return {peak, most->first};
}

// The intro tune's notes, their lengths and their level at --volume 100.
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
    const TmuxPane pane("--volume 100", 80, 25, "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=" + audio);
    ASSERT_TRUE(pane.waitfortext(25, 3, TITLE));
    // Three seconds of samples hold the tune (about 1.5 s) and the silence after it.
    constexpr std::size_t WANTED_BYTES = 48000 * 2 * 3;
    const auto end = std::chrono::steady_clock::now() + 20s;
    std::vector<std::int16_t> samples;
    while (samples.size() < WANTED_BYTES / 2 && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(100ms);
        samples = audiosamples(audio, WANTED_BYTES);
    }
    ASSERT_EQ(samples.size(), WANTED_BYTES / 2)
        << "no audio written; stderr: " << pane.stderrtext();

    const std::vector<Note> tune = audionotes(samples);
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
    // The speaker's full volume is a quarter of full scale (FULL_VOLUME_AMPLITUDE).
    const int level = static_cast<int>(std::lround(0.25 * 32767));
    const auto [peak, most] = levelsof(samples);
    EXPECT_EQ(peak, level) << "the loudest sample";
    EXPECT_EQ(most, level) << "the level of most samples";
}

} // namespace
} // namespace tavoline::testing

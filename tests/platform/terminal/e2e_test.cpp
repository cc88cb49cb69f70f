// The real program in a real terminal (tmux): what a player sees and what is left behind.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tmuxpane.h"

namespace tavoline::testing {
namespace {

using namespace std::chrono_literals;
using Screen = std::vector<std::u32string>;

const std::string TITLE = "- *    T a v o l i n e    * -";
const std::string PRESSANYKEY = "Press any key to continue";
const std::string STARTBOX = " Push Space bar to start!";
const std::string QUITBOX = "      Quit (Y/N)?        ";
const std::string STATUS_ONE = "Level:  1   DIROZ ->  Lives:  5            0";
const std::string STATUS_TWO =
    "          0  Lives:  5   <- RUVA    Level:  1   DIROZ ->  Lives:  5            0";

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
        << "the best record: " << pane.file("state/tavoline/best");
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

// Whatever ends the program, it ends by that signal and the terminal settings are as before.
TEST(Program, SignalsWhilePlayingGiveTheTerminalBack) {
    struct Row {
        const char *signal;
        int status; // what the shell reports: 128 + the signal's number
    };
    for (const Row row : {Row{"TERM", 128 + 15}, Row{"HUP", 128 + 1}, Row{"QUIT", 128 + 3},
                          Row{"SEGV", 128 + 11}}) {
        const TmuxPane pane("");
        startplaying(pane);
        pane.signal(row.signal);
        EXPECT_EQ(pane.waitforexit(), row.status) << row.signal;
        EXPECT_EQ(pane.sttyafter(), pane.sttybefore()) << row.signal;
    }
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
    EXPECT_TRUE(wormmoves(pane));
}

TEST(Program, TwoPlayersShowTheTwoWormStatusLine) {
    const TmuxPane pane("--players 2");
    startplaying(pane, STATUS_TWO);
}

TEST(Program, BadOptionsExitWithUsage) {
    for (const char *arguments : {"--bogus", "--players 3", "--players"}) {
        const TmuxPane pane(arguments);
        EXPECT_EQ(pane.waitforexit(), 2) << arguments;
        EXPECT_NE(pane.stderrtext().find("usage: tavoline"), std::string::npos) << arguments;
        EXPECT_EQ(pane.sttyafter(), pane.sttybefore());
    }
}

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
        found.push_back({start / RATE, (last - start) / RATE, hz});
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

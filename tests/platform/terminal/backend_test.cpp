// The terminal back end on a pseudo-terminal, with the game's side played by this test on the
// game's own thread: cells shown at the waits, only what changed sent again, keys, the
// too-small hold, and the terminal given back.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <pty.h>
#include <pwd.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "platform/pc/backend.h"
#include "platform/platform.h"
#include "platform/terminal/terminal.h"
#include "ptyoutput.h"

namespace tavoline {
namespace {

void write(int c, int r, const std::string &text, unsigned char attribute) {
    unsigned char *cells = cellmemory(VIDSEG_COLOR);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const int at = r * SCREEN_COLS * 2 + (c + static_cast<int>(i)) * 2;
        cells[at] = static_cast<unsigned char>(text[i]);
        cells[at + 1] = attribute;
    }
}

void setsize(int master, unsigned short cols, unsigned short rows, pid_t to) {
    winsize size{rows, cols, 0, 0};
    ioctl(master, TIOCSWINSZ, &size);
    kill(to, SIGWINCH); // the kernel tells only the terminal's own foreground group
}

class TerminalBackend : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("TERM", "xterm-256color", 1);
        setenv("LANG", "C.UTF-8", 1);
        winsize size{25, 80, 0, 0};
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
        ASSERT_EQ(tcgetattr(slave, &before), 0);
        std::memset(cellmemory(VIDSEG_COLOR), 0, SCREEN_BYTES);
        std::string error;
        const pc::Backend *const backend = terminal::start({.outfd = slave}, error);
        ASSERT_NE(backend, nullptr) << error;
        pc::start(*backend, 0);
        output = std::make_unique<testing::PtyOutput>(master);
    }
    void TearDown() override {
        pc::stop();
        close(slave); // the last of the terminal's side: the reader's read ends
        output.reset();
        close(master);
    }

    int master = -1;
    int slave = -1;
    termios before{};
    std::unique_ptr<testing::PtyOutput> output;
};

// Cells written and never flushed reach the terminal when the game waits.
TEST_F(TerminalBackend, CellsReachTheTerminalWhenTheGameWaits) {
    write(10, 5, "FIRST FRAME", 0x1E);
    write(10, 6, "\xDB\xDC\xDF", 0x4E);
    delay(490);
    EXPECT_TRUE(output->waitfor("FIRST FRAME"));
    EXPECT_TRUE(output->waitfor("\u2588\u2584\u2580")) << "code page 437 glyphs";
}

TEST_F(TerminalBackend, OnlyWhatChangedGoesOutAgain) {
    write(10, 5, "FIRST FRAME", 0x1E);
    delay(490);
    ASSERT_TRUE(output->waitfor("FIRST FRAME"));
    const std::size_t mark = output->size();
    write(10, 5, "FIRST FRAMX", 0x1E);
    delay(49000);
    EXPECT_TRUE(output->waitfor("X", mark));
    EXPECT_EQ(output->text().find("FIRST", mark), std::string::npos);
}

// An arrow, a letter, a lone Esc.
TEST_F(TerminalBackend, KeysComeAsThePcsCodes) {
    ASSERT_EQ(::write(master, "\x1b[Aq", 4), 4);
    EXPECT_EQ(getch(), 0);
    EXPECT_EQ(getch(), 72);
    EXPECT_EQ(getch(), 'q');
    EXPECT_EQ(kbhit(), 0);
    ASSERT_EQ(::write(master, "\x1b", 1), 1);
    EXPECT_EQ(getch(), 27);
}

// Too small: the message, and the game's wait does not return until there is room again; then
// the picture is drawn again whole. The room comes from a child process a little later, so that
// a wait that did not hold would return while the terminal is still small.
TEST_F(TerminalBackend, ATooSmallTerminalHoldsTheGameUntilThereIsRoom) {
    const std::size_t mark = output->size();
    const pid_t game = getpid();
    setsize(master, 70, 20, game);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const timespec grace{0, 200'000'000};
        nanosleep(&grace, nullptr);
        setsize(master, 80, 25, game);
        _exit(0);
    }
    write(10, 7, "BACK AGAIN", 0x0F);
    delay(49);
    winsize size{};
    ASSERT_EQ(ioctl(slave, TIOCGWINSZ, &size), 0);
    EXPECT_EQ(size.ws_col, 80) << "delay returned while the terminal was too small";
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(output->waitfor("70x20", mark));
    const std::size_t message = output->text().find("70x20", mark);
    ASSERT_NE(message, std::string::npos);
    EXPECT_TRUE(output->waitfor("BACK AGAIN", message)) << "not drawn again after the hold";
}

// Once stopped, the terminal has its settings and its own screen back.
TEST_F(TerminalBackend, StopGivesTheTerminalBack) {
    write(10, 5, "FIRST FRAME", 0x1E);
    delay(490);
    ASSERT_TRUE(output->waitfor("FIRST FRAME"));
    pc::stop();
    termios after{};
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_TRUE(output->waitfor("\x1b[?1049l")) << "the alternate screen is left";
}

// A user who may not open the terminal again by its name (after su from root's terminal) plays
// on the inherited descriptor, which stays blocking: a terminal that takes nothing more (here,
// nobody reads it) still lets a signal end the program. Only where the tests run as root.
TEST(TerminalBackendInherited, ATerminalThatTakesNothingDoesNotHoldASignal) {
    const passwd *const nobody = getpwnam("nobody");
    if (geteuid() != 0 || nobody == nullptr) {
        GTEST_SKIP() << "needs root and the user nobody";
    }
    setenv("TERM", "xterm-256color", 1);
    setenv("LANG", "C.UTF-8", 1);
    int master = -1;
    int slave = -1;
    winsize size{25, 80, 0, 0};
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
    EXPECT_EXIT(
        {
            if (seteuid(nobody->pw_uid) != 0) {
                std::_Exit(2);
            }
            std::string error;
            const pc::Backend *const backend = terminal::start({.outfd = slave}, error);
            if (backend == nullptr) {
                std::fprintf(stderr, "%s\n", error.c_str());
                std::_Exit(3);
            }
            pc::start(*backend, 0);
            alarm(1); // a signal that ends the program, while its frames pile up unread
            for (int frame = 0;; ++frame) {
                unsigned char *const cells = cellmemory(VIDSEG_COLOR);
                for (int i = 0; i < SCREEN_CELLS; ++i) {
                    cells[i * 2] = static_cast<unsigned char>('A' + (i + frame) % 26);
                    cells[i * 2 + 1] = static_cast<unsigned char>((i + frame) % 128);
                }
                delay(9800); // 20 ms
            }
        },
        ::testing::KilledBySignal(SIGALRM), "");
    close(slave);
    close(master);
}

} // namespace
} // namespace tavoline

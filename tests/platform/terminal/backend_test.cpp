// The terminal back end on a pseudo-terminal, with the game's side played by this test: cells
// shown at the waits, keys, a resize, the too-small hold, and the terminal given back.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <pty.h>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "platform/pc/backend.h"
#include "platform/platform.h"
#include "platform/terminal/terminal.h"
#include "ptyoutput.h"

namespace tavoline {
namespace {

using namespace std::chrono_literals;

void write(int c, int r, const std::string &text, unsigned char attribute) {
    unsigned char *cells = cellmemory(VIDSEG_COLOR);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const int at = r * SCREEN_COLS * 2 + (c + static_cast<int>(i)) * 2;
        cells[at] = static_cast<unsigned char>(text[i]);
        cells[at + 1] = attribute;
    }
}

void setsize(int master, unsigned short cols, unsigned short rows) {
    winsize size{rows, cols, 0, 0};
    ioctl(master, TIOCSWINSZ, &size);
    kill(getpid(), SIGWINCH); // the kernel tells only the terminal's own foreground group
}

TEST(TerminalBackend, DrawsAtTheWaitsTakesKeysHoldsWhenSmallAndGivesTheTerminalBack) {
    setenv("TERM", "xterm-256color", 1);
    setenv("LANG", "C.UTF-8", 1);
    int master = -1;
    int slave = -1;
    winsize size{25, 80, 0, 0};
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
    termios before{};
    ASSERT_EQ(tcgetattr(slave, &before), 0);

    ASSERT_TRUE(terminal::start({0, slave}));
    auto output = std::make_unique<testing::PtyOutput>(master);

    // Cells written and never flushed reach the terminal when the game waits.
    write(10, 5, "FIRST FRAME", 0x1E);
    write(10, 6, "\xDB\xDC\xDF", 0x4E);
    delay(490);
    EXPECT_TRUE(output->waitfor("FIRST FRAME"));
    EXPECT_TRUE(output->waitfor("\u2588\u2584\u2580")) << "code page 437 glyphs";
    // Only what changed goes out again.
    std::size_t mark = output->size();
    write(10, 5, "FIRST FRAMX", 0x1E);
    delay(49000);
    EXPECT_TRUE(output->waitfor("X", mark));
    EXPECT_EQ(output->text().find("FIRST", mark), std::string::npos);

    // Keys: an arrow, a letter, a lone Esc.
    ASSERT_EQ(::write(master, "\x1b[Aq", 4), 4);
    EXPECT_EQ(getch(), 0);
    EXPECT_EQ(getch(), 72);
    EXPECT_EQ(getch(), 'q');
    EXPECT_EQ(kbhit(), 0);
    ASSERT_EQ(::write(master, "\x1b", 1), 1);
    EXPECT_EQ(getch(), 27);

    // Too small: the message, and the game's wait does not return until there is room again.
    mark = output->size();
    setsize(master, 70, 20);
    std::atomic<bool> waited{false};
    std::thread game([&] {
        delay(49);
        waited.store(true);
    });
    EXPECT_TRUE(output->waitfor("70x20", mark));
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(waited.load()) << "delay returned while the terminal was too small";
    write(10, 7, "BACK AGAIN", 0x0F);
    setsize(master, 80, 25);
    game.join();
    EXPECT_TRUE(waited.load());
    delay(490);
    EXPECT_TRUE(output->waitfor("BACK AGAIN", mark));

    pc::stop();
    termios after{};
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_TRUE(output->waitfor("\x1b[?1049l")) << "the alternate screen is left";
    close(slave); // the last of the terminal's side: the reader's read ends
    output.reset();
    close(master);
}

} // namespace
} // namespace tavoline

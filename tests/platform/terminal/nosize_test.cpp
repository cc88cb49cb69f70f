// A terminal that reports its size as 0x0 (a serial line, some emulators): the game is drawn at the
// size LINES and COLUMNS give, or at the PC's 80x25, and says so once on stderr, rather than
// holding the game behind the too-small message for ever. Run once without LINES and COLUMNS and
// once with them (see CMakeLists.txt).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <pty.h>
#include <string>
#include <thread>
#include <unistd.h>

#include "platform/pc/backend.h"
#include "platform/platform.h"
#include "platform/terminal/terminal.h"
#include "ptyoutput.h"

namespace tavoline {
namespace {

using namespace std::chrono_literals;

std::string expectedsize() {
    const char *lines = std::getenv("LINES");
    const char *columns = std::getenv("COLUMNS");
    if (lines != nullptr && columns != nullptr) {
        return std::string(columns) + "x" + lines;
    }
    return "80x25";
}

TEST(TerminalWithoutASize, IsDrawnAtTheFallbackSizeAndSaysSoOnce) {
    setenv("TERM", "xterm-256color", 1);
    setenv("LANG", "C.UTF-8", 1);
    int master = -1;
    int slave = -1;
    winsize size{0, 0, 0, 0};
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);

    // stderr into a pipe of the test's own: it is not a terminal, so the program leaves it be.
    int errpipe[2];
    ASSERT_EQ(pipe2(errpipe, O_NONBLOCK), 0);
    const int savedstderr = dup(STDERR_FILENO);
    dup2(errpipe[1], STDERR_FILENO);

    std::string error;
    const pc::Backend *const backend = terminal::start({.outfd = slave}, error);
    ASSERT_NE(backend, nullptr) << error;
    pc::start(*backend, 0);
    auto output = std::make_unique<testing::PtyOutput>(master);

    unsigned char *cells = cellmemory(VIDSEG_COLOR);
    const std::string text = "DRAWN WITHOUT A SIZE";
    for (std::size_t i = 0; i < text.size(); ++i) {
        cells[(5 * SCREEN_COLS + 10 + static_cast<int>(i)) * 2] =
            static_cast<unsigned char>(text[i]);
        cells[(5 * SCREEN_COLS + 10 + static_cast<int>(i)) * 2 + 1] = 0x0F;
    }
    delay(490);
    EXPECT_TRUE(output->waitfor(text)) << "the game is not drawn";
    // A resize that still reports no size is drawn again, and not told again.
    kill(getpid(), SIGWINCH);
    delay(4900);
    delay(490);
    EXPECT_FALSE(output->has("needs a terminal")) << "the too-small message is shown";

    pc::stop();
    dup2(savedstderr, STDERR_FILENO);
    close(savedstderr);
    char message[512] = {};
    const ssize_t n = read(errpipe[0], message, sizeof message - 1);
    EXPECT_EQ(std::string(message, n > 0 ? static_cast<std::size_t>(n) : 0),
              "tavoline: the terminal reports no size; taking it as " + expectedsize() + "\n");
    close(errpipe[0]);
    close(errpipe[1]);
    close(slave); // the last of the terminal's side: the reader's read ends
    output.reset();
    close(master);
}

} // namespace
} // namespace tavoline

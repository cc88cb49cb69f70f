// The terminal platform on a pseudo-terminal, with the game's side played by this test: cells
// written while the display thread reads them, keys, resizes and waits. Built once more with
// ThreadSanitizer, which must find no race.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <pty.h>
#include <string>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/terminal/terminal.h"

namespace tavoline {
namespace {

using namespace std::chrono_literals;

// What the program writes on the terminal, read from the other side of the pseudo-terminal.
struct Output {
    std::mutex mutex;
    std::string text;
    std::atomic<bool> done{false};

    bool waitfor(const std::string &what, std::size_t from = 0) {
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < end) {
            {
                const std::lock_guard lock(mutex);
                if (text.find(what, from) != std::string::npos) {
                    return true;
                }
            }
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    std::size_t size() {
        const std::lock_guard lock(mutex);
        return text.size();
    }
};

void write(int c, int r, const std::string &text, unsigned char attribute) {
    unsigned char *cells = cellmemory(VIDSEG_COLOR);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const int at = r * SCREEN_COLS * 2 + (c + static_cast<int>(i)) * 2;
        std::atomic_ref<unsigned char>(cells[at]).store(static_cast<unsigned char>(text[i]),
                                                        std::memory_order_relaxed);
        std::atomic_ref<unsigned char>(cells[at + 1]).store(attribute, std::memory_order_relaxed);
    }
}

void setsize(int master, unsigned short cols, unsigned short rows) {
    winsize size{rows, cols, 0, 0};
    ioctl(master, TIOCSWINSZ, &size);
    kill(getpid(), SIGWINCH); // the kernel tells only the terminal's own foreground group
}

TEST(TerminalPlatform, DrawsKeysAndWaitsWhileTheGameRuns) {
    setenv("TERM", "xterm-256color", 1);
    setenv("LANG", "C.UTF-8", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    int master = -1;
    int slave = -1;
    winsize size{25, 80, 0, 0};
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);

    ASSERT_TRUE(terminal::start({false, slave, slave}));
    // Created after start, so it inherits the blocked signals and never takes SIGWINCH.
    Output output;
    std::thread reader([&] {
        char buffer[4096];
        for (;;) {
            const ssize_t n = read(master, buffer, sizeof buffer);
            if (n <= 0 || output.done.load()) {
                return;
            }
            const std::lock_guard lock(output.mutex);
            output.text.append(buffer, static_cast<std::size_t>(n));
        }
    });

    // The game writes cells as fast as it likes, moving the cursor and the speaker as it goes.
    for (int frame = 0; frame < 200; ++frame) {
        write(10, 5, "FRAME " + std::to_string(frame) + "  ", 0x1E);
        gotoxy(1 + frame % 80, 1 + frame % 25);
        if (frame % 2 == 0) {
            sound(static_cast<std::uint16_t>(200 + frame));
        } else {
            nosound();
        }
        delay(490); // 1 ms
    }
    write(10, 6, "\xDB\xDC\xDF", 0x4E);
    write(10, 8, "ALL FRAMES WRITTEN", 0x07); // curses sends only what changed: a fresh row
    EXPECT_TRUE(output.waitfor("ALL FRAMES WRITTEN"));
    EXPECT_TRUE(output.waitfor("\u2588\u2584\u2580")) << "code page 437 glyphs";

    // Keys: an arrow, a letter, a lone Esc.
    ASSERT_EQ(::write(master, "\x1b[Aq", 4), 4);
    EXPECT_EQ(getch(), 0);
    EXPECT_EQ(getch(), 72);
    EXPECT_EQ(getch(), 'q');
    EXPECT_EQ(kbhit(), 0);
    ASSERT_EQ(::write(master, "\x1b", 1), 1);
    EXPECT_EQ(getch(), 27);

    // Too small: the message, and the game's wait does not return until there is room again.
    const std::size_t before = output.size();
    setsize(master, 70, 20);
    EXPECT_TRUE(output.waitfor("80x25", before));
    std::atomic<bool> waited{false};
    std::thread game([&] {
        delay(49);
        waited.store(true);
    });
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(waited.load()) << "delay returned while the terminal was too small";
    write(10, 7, "BACK AGAIN", 0x0F);
    setsize(master, 80, 25);
    game.join();
    EXPECT_TRUE(waited.load());
    EXPECT_TRUE(output.waitfor("BACK AGAIN", before));

    terminal::stop();
    terminal::stop(); // a second stop does nothing
    output.done.store(true);
    close(slave); // the last of the terminal's side: the reader's read ends
    reader.join();
    close(master);
}

} // namespace
} // namespace tavoline

// The real program as a remote: greeted by a host of the test's own, a host that quits as it
// greets ends the remote as a host that quits later does (status 0, nothing on stderr); watching
// a real host's title, it is shown the watch line but never the join code; the host's F9 sends
// its guest away (status 0) and shows a fresh join code.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <deque>
#include <netinet/in.h>
#include <regex>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "platform/net/loopback.h"
#include "platform/net/protocol.h"
#include "platform/terminal/tmuxpane.h"

namespace tavoline::net {
namespace {

using ::tavoline::testing::freeport;
using ::tavoline::testing::TmuxPane;
using Screen = std::vector<std::u32string>;

std::string lastrows(const Screen &s) {
    return TmuxPane::cells(s, 0, 23, 80) + TmuxPane::cells(s, 0, 24, 80);
}

TEST(Greeting, AWatcherAtTheTitleIsNeverShownTheJoinCode) {
    const std::string address = "127.0.0.1:" + std::to_string(freeport());
    const TmuxPane host("--mute --host " + address);
    const std::regex line("tavoline --(join|watch) 127\\.0\\.0\\.1:[0-9]+ --code ([0-9A-Z*-]{11})");
    std::string join;
    std::string watch;
    const auto codes = [&](const Screen &s, std::string &j, std::string &w) {
        const std::string rows = lastrows(s);
        for (std::sregex_iterator m(rows.begin(), rows.end(), line), end; m != end; ++m) {
            ((*m)[1] == "join" ? j : w) = (*m)[2];
        }
        return !j.empty() && !w.empty();
    };
    ASSERT_TRUE(host.waitfor([&](const Screen &s) { return codes(s, join, watch); }));
    const TmuxPane watcher("--mute --watch " + address + " --code " + watch);
    std::string seenjoin;
    std::string seenwatch;
    ASSERT_TRUE(watcher.waitfor([&](const Screen &s) { return codes(s, seenjoin, seenwatch); }))
        << lastrows(watcher.screen());
    EXPECT_EQ(seenwatch, watch) << "the watch line stays";
    EXPECT_EQ(seenjoin, "*****-*****");
    for (const std::u32string &row : watcher.screen()) {
        EXPECT_EQ(std::u32string_view(row).find(std::u32string(join.begin(), join.end())),
                  std::u32string_view::npos);
    }
}

TEST(Greeting, AHostThatQuitsAsItGreetsEndsTheRemoteWithStatusZero) {
    int port = 0;
    const int listener = testing::listenonloopback(port);
    ASSERT_GE(listener, 0);
    const TmuxPane remote("--mute --watch 127.0.0.1:" + std::to_string(port) +
                          " --code 7KQ2M-9XH4C");
    const int fd = accept(listener, nullptr, nullptr);
    ASSERT_GE(fd, 0);
    char hello[64];
    ASSERT_GT(recv(fd, hello, sizeof hello, 0), 0);
    std::string bye;
    writebye(bye, Reason::quit);
    send(fd, bye.data(), bye.size(), MSG_NOSIGNAL);
    EXPECT_EQ(remote.waitforexit(), 0);
    EXPECT_EQ(remote.stderrtext(), "");
    close(fd);
    close(listener);
}

TEST(Greeting, TheHostsF9SendsTheGuestAwayAndShowsAFreshCode) {
    const std::string address = "127.0.0.1:" + std::to_string(freeport());
    const TmuxPane host("--mute --host " + address);
    const std::regex joinline("tavoline --join 127\\.0\\.0\\.1:[0-9]+ --code ([0-9A-Z-]{11})");
    const auto joincode = [&](const Screen &s) {
        std::smatch m;
        const std::string rows = lastrows(s);
        return std::regex_search(rows, m, joinline) ? std::string(m[1]) : std::string();
    };
    std::string before;
    ASSERT_TRUE(host.waitfor([&](const Screen &s) { return !(before = joincode(s)).empty(); }));
    const TmuxPane guest("--mute --join " + address + " --code " + before);
    ASSERT_TRUE(guest.waitfor([&](const Screen &s) {
        return !lastrows(s).empty() && lastrows(s).find("--watch") != std::string::npos;
    }));
    host.sendkeys("F9");
    EXPECT_EQ(guest.waitforexit(), 0);
    EXPECT_EQ(guest.stderrtext(), "");
    std::string after;
    EXPECT_TRUE(host.waitfor([&](const Screen &s) {
        after = joincode(s);
        return !after.empty() && after != before;
    })) << lastrows(host.screen());
    const TmuxPane next("--mute --join " + address + " --code " + after);
    EXPECT_TRUE(next.waitfor([&](const Screen &s) {
        return lastrows(s).find("--watch") != std::string::npos;
    })) << "the fresh code lets a guest in";
}

// A crowd of wrong hellos, 50 a second from five other loopback addresses in turn, all the while:
// the real guest with the right code gets in every time, and leaves by its own Esc and Y.
TEST(Greeting, TheRightCodeGetsInThroughACrowdOfWrongHellos) {
    const std::uint16_t port = freeport();
    const std::string address = "127.0.0.1:" + std::to_string(port);
    const TmuxPane host("--mute --host " + address);
    const std::regex joinline("tavoline --join 127\\.0\\.0\\.1:[0-9]+ --code ([0-9A-Z-]{11})");
    std::string join;
    ASSERT_TRUE(host.waitfor([&](const Screen &s) {
        std::smatch m;
        const std::string rows = lastrows(s);
        join = std::regex_search(rows, m, joinline) ? std::string(m[1]) : std::string();
        return !join.empty();
    }));
    std::atomic<bool> stop{false};
    std::atomic<int> sent{0};
    std::thread crowd([&] {
        const char wrong[CODE_CHARS] = {'0', '0', '0', '0', '0', '0', '0', '0', '0', '0'};
        std::string hello;
        writehello(hello, Role::guest, wrong);
        std::deque<int> open;
        auto next = std::chrono::steady_clock::now();
        for (std::uint32_t i = 0; !stop; ++i) {
            const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in from{};
            from.sin_family = AF_INET;
            from.sin_addr.s_addr = htonl(0x7F000002u + i % 5);
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(port);
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (bind(fd, reinterpret_cast<sockaddr *>(&from), sizeof from) == 0 &&
                connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) == 0 &&
                send(fd, hello.data(), hello.size(), MSG_NOSIGNAL) > 0) {
                ++sent;
            }
            open.push_back(fd);
            while (open.size() > 100) { // two seconds of them
                close(open.front());
                open.pop_front();
            }
            next += std::chrono::milliseconds(20); // the crowd's pace, 50 a second
            std::this_thread::sleep_until(next);
        }
        for (const int fd : open) {
            close(fd);
        }
    });
    // The crowd fills the host's places first.
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         sent < 100 && std::chrono::steady_clock::now() < until;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (int trial = 0; trial < 3; ++trial) {
        const TmuxPane guest("--mute --join " + address + " --code " + join);
        EXPECT_TRUE(guest.waitfor([&](const Screen &s) {
            return lastrows(s).find("--watch") != std::string::npos;
        })) << "trial "
            << trial << ": " << guest.stderrtext();
        guest.sendkeys("Escape");
        guest.sendkeys("y");
        EXPECT_EQ(guest.waitforexit(), 0) << "trial " << trial;
    }
    stop = true;
    crowd.join();
    EXPECT_GT(sent.load(), 100) << "the crowd was there";
}

} // namespace
} // namespace tavoline::net

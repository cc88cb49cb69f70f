// The real program as a remote: greeted by a host of the test's own, a host that quits as it
// greets ends the remote as a host that quits later does (status 0, nothing on stderr); watching
// a real host's title, it is shown the watch line but never the join code.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <regex>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/net/protocol.h"
#include "platform/terminal/tmuxpane.h"

namespace tavoline::net {
namespace {

using ::tavoline::testing::TmuxPane;
using Screen = std::vector<std::u32string>;

// A port that nothing listens on now: the system's choice for a socket closed at once.
std::uint16_t freeport() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    socklen_t length = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr *>(&a), &length);
    close(fd);
    return ntohs(a.sin_port);
}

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
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    socklen_t length = sizeof a;
    getsockname(listener, reinterpret_cast<sockaddr *>(&a), &length);
    listen(listener, 1);
    const TmuxPane remote("--mute --watch 127.0.0.1:" + std::to_string(ntohs(a.sin_port)) +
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

} // namespace
} // namespace tavoline::net

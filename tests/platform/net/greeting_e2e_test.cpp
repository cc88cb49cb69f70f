// The real program as a remote, greeted by a host of the test's own: a host that quits as it
// greets ends the remote as a host that quits later does (status 0, nothing on stderr).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/net/protocol.h"
#include "platform/terminal/tmuxpane.h"

namespace tavoline::net {
namespace {

using ::tavoline::testing::TmuxPane;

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

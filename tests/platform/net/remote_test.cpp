// The remote's side against a host played by the test (a thread that accepts and answers over
// loopback): the welcome must grant the role asked for, and a host that goes silent is taken for
// lost after SILENCE_WAIT, as the host takes a silent remote.
#include "platform/net/remote.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "platform/net/loopback.h"

namespace tavoline::net {
namespace {

using namespace std::chrono_literals;

// A host of the test's own: answers one hello with `answer` and keeps the connection open until
// it is destroyed.
struct FakeHost {
    int port = 0;
    int listener = testing::listenonloopback(port);
    int fd = -1;
    std::thread thread;

    explicit FakeHost(std::string answer) {
        EXPECT_GE(listener, 0);
        thread = std::thread([this, answer = std::move(answer)] {
            fd = accept(listener, nullptr, nullptr);
            char hello[64];
            if (fd >= 0 && recv(fd, hello, sizeof hello, 0) > 0) {
                send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
            }
        });
    }
    ~FakeHost() {
        thread.join();
        close(fd);
        close(listener);
    }
    FakeHost(const FakeHost &) = delete;
    FakeHost &operator=(const FakeHost &) = delete;
};

std::string welcome(Role role) {
    std::string s;
    writewelcome(s, role);
    const std::string cells(PICTURE_BYTES, ' ');
    writepicture(s, reinterpret_cast<const std::uint8_t *>(cells.data()));
    return s;
}

Address loopback(int port) {
    Address a;
    a.host = "127.0.0.1";
    a.port = static_cast<std::uint16_t>(port);
    return a;
}

const Code CODE = [] {
    Code c;
    parsecode("7KQ2M-9XH4C", c);
    return c;
}();

TEST(Remote, AWelcomeOfAnotherRoleEndsTheGreeting) {
    const FakeHost host(welcome(Role::guest));
    std::string why;
    EXPECT_FALSE(connectremote(loopback(host.port), Role::watcher, CODE, "ssh", why));
    EXPECT_EQ(why, "the host let this remote in as the guest, which it did not ask for");
}

TEST(Remote, AHostSilentForFourSecondsIsTakenForLost) {
    const FakeHost host(welcome(Role::watcher));
    std::string why;
    ASSERT_TRUE(connectremote(loopback(host.port), Role::watcher, CODE, "ssh", why)) << why;
    const Clock::time_point start = Clock::now();
    const auto at = [&](Clock::duration after) {
        pollfd fds[MAX_TRANSPORT_FDS];
        Clock::time_point due = Clock::time_point::max();
        const int n = remotewatch(fds, MAX_TRANSPORT_FDS, due);
        poll(fds, static_cast<nfds_t>(n), 0);
        remotehandle(fds, n, start + after, nullptr);
        return remoteended(why);
    };
    EXPECT_FALSE(at(1s));
    EXPECT_FALSE(at(SILENCE_WAIT - 200ms));
    EXPECT_TRUE(at(SILENCE_WAIT + 100ms)) << "the remote makes the host the promise it is made";
    EXPECT_EQ(why, "the connection was lost: nothing came from the host for 4 seconds");
    leavehost();
}

} // namespace
} // namespace tavoline::net

// The guest's keys on the host's machine: a hosted game on the real machine (a back end of the
// test's own, whose waits serve the network's descriptors as the terminal's do), with a guest
// over loopback played by the test. However the guest floods, the host's own keys come first and
// are never dropped for the guest's; the host's F9 sends the guest away and makes a fresh join
// code.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "game/seat.h"
#include "platform/net/host.h"
#include "platform/net/netgame.h"
#include "platform/net/protocol.h"
#include "platform/pc/backend.h"
#include "platform/pc/companion.h"
#include "platform/platform.h"

namespace tavoline::net {
namespace {

using namespace std::chrono_literals;

// The back end's wait, as the terminal's: the companion's descriptors polled until the deadline
// (a few milliseconds at most: the tests' delays are short), then handled.
bool wait(pc::Clock::time_point deadline, bool) {
    const pc::Clock::time_point due = std::min(deadline, pc::companion::prepare());
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - pc::Clock::now());
    const pc::Watched &w = pc::watched();
    pollfd fds[pc::MAX_WATCHED];
    std::copy(w.fds, w.fds + w.count, fds);
    const int ready = poll(fds, static_cast<nfds_t>(w.count),
                           static_cast<int>(std::clamp<long long>(left.count(), 0, 5)));
    pc::companion::handle(fds, ready > 0);
    return false;
}
void show(const unsigned char *, int, int, bool) {}
void stop() {}

SeatOpen inplay() {
    return SeatOpen::now;
}
// The computer, asked for Ruva's key: it counts the times and presses none.
int computerasked = 0;
std::uint16_t nocomputer() {
    ++computerasked;
    return 0;
}

// The guest, played by the test over a blocking socket.
struct Guest {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    Reader reader;
    bool welcomed = false;
    bool hasbye = false;
    Reason bye = Reason::quit;

    Guest(std::uint16_t port, const std::string &code) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
        startreader(reader, Side::remote);
        Code c;
        EXPECT_TRUE(parsecode(code, c));
        std::string s;
        writehello(s, Role::guest, c.chars);
        send(fd, s.data(), s.size(), MSG_NOSIGNAL);
    }
    ~Guest() { close(fd); }
    Guest(const Guest &) = delete;
    Guest &operator=(const Guest &) = delete;

    void key(std::uint16_t k) {
        std::string s;
        writekey(s, k);
        send(fd, s.data(), s.size(), MSG_NOSIGNAL);
    }
    void take() {
        std::uint8_t buf[8192];
        for (ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT); n > 0;
             n = recv(fd, buf, sizeof buf, MSG_DONTWAIT)) {
            std::span<const std::uint8_t> in(buf, static_cast<std::size_t>(n));
            Message m;
            while (read(reader, in, m) == ReadResult::message) {
                welcomed = welcomed || m.type == Type::welcome;
                if (m.type == Type::bye) {
                    hasbye = true;
                    bye = m.reason;
                }
            }
        }
    }
};

// The code at the end of a command line the host shows.
std::string codeof(const char *line) {
    const std::string s = line;
    return s.substr(s.rfind(' ') + 1);
}

class GuestKeys : public ::testing::Test {
  protected:
    void SetUp() override {
        pc::start(pc::Backend{show, wait, stop}, 0);
        while (kbhit() != 0) {
            getch();
        }
        Address a;
        a.host = "127.0.0.1";
        a.port = 0;
        std::string error;
        ASSERT_TRUE(hostgame(a, Seat{inplay, nocomputer, tavoline::ruvakey}, "", error)) << error;
    }
    void TearDown() override {
        stophost(Clock::now());
        pc::attach(nullptr);
        while (kbhit() != 0) {
            getch();
        }
    }
    // The machine's waits for a while, the network served at each.
    static void run(std::chrono::milliseconds length) {
        const auto until = Clock::now() + length;
        while (Clock::now() < until) {
            delay(490); // a millisecond
        }
    }
    // The game reads a whole key, as its play loop does: 0 and a scan code for an extended one.
    static std::uint16_t readkey() {
        if (kbhit() == 0) {
            return 0;
        }
        const int first = getch();
        return first == 0 ? pc::extended(static_cast<std::uint8_t>(getch()))
                          : static_cast<std::uint16_t>(first);
    }
    static bool seated(Guest &guest) {
        for (int i = 0; i < 200 && !guestseated(); ++i) {
            run(5ms);
            guest.take();
        }
        return guestseated();
    }
};

TEST_F(GuestKeys, TheHostsKeysComeFirstHoweverTheGuestFloods) {
    Guest guest(hostport(), codeof(joinline()));
    ASSERT_TRUE(seated(guest));
    // Ruva's way and its opposite, over and over: 40 keys, more than the key buffer holds.
    for (int i = 0; i < 40; ++i) {
        guest.key(i % 2 == 0 ? 'w' : 's');
    }
    run(100ms);
    pc::pushkey(pc::extended(pc::SCAN_UP)); // the host's keys, as its terminal gives them
    pc::pushkey(27);
    EXPECT_EQ(readkey(), pc::extended(pc::SCAN_UP)) << "the host's arrow is read first";
    EXPECT_EQ(readkey(), 27) << "then its Esc";
    int guestkeys = 0;
    for (std::uint16_t k = readkey(); k != 0; k = readkey()) {
        EXPECT_TRUE(k == 'w' || k == 's') << k;
        ++guestkeys;
    }
    EXPECT_GE(guestkeys, 1) << "the guest's keys still reach Ruva";
    EXPECT_LE(guestkeys, MAX_GUEST_KEYS) << "they wait in a small queue of their own";
}

TEST_F(GuestKeys, TheHostsF9SendsTheGuestAwayWithAFreshCode) {
    const std::string before = codeof(joinline());
    Guest guest(hostport(), before);
    ASSERT_TRUE(seated(guest));
    pc::pushkey(pc::extended(pc::SCAN_F1 + 8));
    EXPECT_FALSE(pc::keywaiting()) << "the game never sees the host's F9";
    for (int i = 0; i < 100 && !guest.hasbye; ++i) {
        run(5ms);
        guest.take();
    }
    EXPECT_TRUE(guest.hasbye);
    EXPECT_EQ(guest.bye, Reason::sentaway);
    EXPECT_FALSE(guestseated()) << "Ruva's seat is the computer's again";
    const std::string after = codeof(joinline());
    EXPECT_NE(after, before);

    Guest back(hostport(), before);
    Guest next(hostport(), after);
    for (int i = 0; i < 100 && !(back.hasbye && next.welcomed); ++i) {
        run(5ms);
        back.take();
        next.take();
    }
    EXPECT_FALSE(back.welcomed) << "the old code lets no one in";
    EXPECT_EQ(back.bye, Reason::wrongcode);
    EXPECT_TRUE(next.welcomed) << "the new one does";
}

// While a guest holds Ruva's seat, even one that presses nothing, Ruva's keys are the guest's
// alone: the computer is never asked for one.
TEST_F(GuestKeys, AnIdleGuestsSeatIsNeverTheComputers) {
    computerasked = 0;
    EXPECT_EQ(readkey(), 0);
    EXPECT_EQ(computerasked, 1) << "with no guest seated the computer steers Ruva";
    Guest guest(hostport(), codeof(joinline()));
    ASSERT_TRUE(seated(guest));
    computerasked = 0;
    for (int i = 0; i < 50; ++i) {
        run(2ms);
        EXPECT_EQ(readkey(), 0);
    }
    EXPECT_EQ(computerasked, 0);
}

// A key of the host's that comes while the guest's keys are still waiting is the game's next:
// the guest's go into the key buffer one at a read, and only at a read that finds none of the
// host's.
TEST_F(GuestKeys, AHostKeyThatComesWhileTheGuestsKeysWaitIsReadNext) {
    Guest guest(hostport(), codeof(joinline()));
    ASSERT_TRUE(seated(guest));
    std::string keys; // in one segment, so that they wait together
    for (const char k : {'w', 's', 'w', 's'}) {
        writekey(keys, static_cast<std::uint16_t>(k));
    }
    send(guest.fd, keys.data(), keys.size(), MSG_NOSIGNAL);
    std::uint16_t first = 0;
    for (int i = 0; i < 200 && first == 0; ++i) {
        run(5ms);
        first = readkey();
    }
    EXPECT_EQ(first, 'w');
    pc::pushkey(pc::extended(pc::SCAN_UP)); // the host's arrow, as its terminal gives it
    EXPECT_EQ(readkey(), pc::extended(pc::SCAN_UP));
    EXPECT_FALSE(pc::keywaiting()) << "no key of the guest's was put behind the host's";
    std::vector<std::uint16_t> rest;
    for (std::uint16_t k = readkey(); k != 0; k = readkey()) {
        rest.push_back(k);
    }
    EXPECT_EQ(rest, (std::vector<std::uint16_t>{'s', 'w', 's'})) << "the guest's keys still come";
}

} // namespace
} // namespace tavoline::net

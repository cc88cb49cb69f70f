// The host over loopback, on a clock of the test's own: who is let in, what each remote gets,
// which keys reach Ruva, and that nothing a remote does (garbage, wrong codes, connections that
// never speak, a remote that stops reading) costs the host more than its bounds.
#include "platform/net/host.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <deque>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "game/seat.h"
#include "hostcodes.h"
#include "platform/net/protocol.h"

namespace tavoline::net {
namespace {

using namespace std::chrono_literals;

// A remote played by the test: a blocking socket, and the host's messages read as they come.
struct Client {
    int fd = -1;
    Reader reader;
    std::uint8_t picture[PICTURE_BYTES] = {};
    bool welcomed = false;
    bool hasbye = false;
    Reason bye = Reason::quit;
    bool closed = false;
    int pictures = 0;
    std::size_t bytes = 0;

    // `from`: the IPv4 loopback address to connect from (0: the system's choice).
    explicit Client(std::uint16_t port, int rcvbuf = 0, bool v6 = false, std::uint32_t from = 0) {
        fd = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
        if (from != 0) {
            sockaddr_in local{};
            local.sin_family = AF_INET;
            local.sin_addr.s_addr = htonl(from);
            EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local), 0);
        }
        if (rcvbuf > 0) {
            setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
        }
        if (v6) {
            sockaddr_in6 a{};
            a.sin6_family = AF_INET6;
            a.sin6_port = htons(port);
            a.sin6_addr = in6addr_loopback;
            EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
        } else {
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(port);
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
        }
        const int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        startreader(reader, Side::remote);
    }
    ~Client() {
        if (fd >= 0) {
            close(fd);
        }
    }
    Client(const Client &) = delete;
    Client &operator=(const Client &) = delete;

    void write(const std::string &data) {
        ASSERT_EQ(send(fd, data.data(), data.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(data.size()));
    }
    void hello(Role role, const Code &c, std::uint16_t version = PROTOCOL_VERSION) {
        std::string s;
        writehello(s, role, c.chars, version);
        write(s);
    }
    void key(std::uint16_t k) {
        std::string s;
        writekey(s, k);
        write(s);
    }
    // As a running remote does, between the host's waits, with how much it has read: whether
    // the host still listens or not (once dropped, the send fails, and that is all).
    void alive() {
        std::string s;
        writealive(s, bytes);
        (void)!send(fd, s.data(), s.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    // Takes what has arrived, without waiting.
    void take() {
        std::uint8_t buf[8192];
        for (;;) {
            const ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n == 0) {
                closed = true;
            }
            if (n <= 0) {
                return;
            }
            bytes += static_cast<std::size_t>(n);
            std::span<const std::uint8_t> in(buf, static_cast<std::size_t>(n));
            for (;;) {
                Message m;
                const ReadResult r = read(reader, in, m);
                if (r != ReadResult::message) {
                    break;
                }
                if (m.type == Type::welcome) {
                    welcomed = true;
                } else if (m.type == Type::picture) {
                    std::memcpy(picture, m.data.data(), PICTURE_BYTES);
                    ++pictures;
                } else if (m.type == Type::cells) {
                    forruns(m.data, [&](int start, int count, const std::uint8_t *cells) {
                        std::memcpy(picture + start * 2, cells,
                                    static_cast<std::size_t>(count) * 2);
                    });
                } else if (m.type == Type::bye) {
                    hasbye = true;
                    bye = m.reason;
                }
            }
        }
    }
};

class Host : public ::testing::Test {
  protected:
    Clock::time_point now = Clock::now();
    std::uint8_t cells[PICTURE_BYTES] = {};
    std::vector<Client *> live;    // the remotes that send their alives, at every wait
    std::vector<Client *> reading; // the remotes that read what has come, at every wait

    void SetUp() override {
        Address a;
        a.host = "127.0.0.1";
        a.port = 0;
        std::string error;
        ASSERT_TRUE(starthost(a, JOIN, WATCH, error)) << error;
        hostruvakeys(ruvakey); // the game's seat, as main hands it in
        std::memset(cells, ' ', sizeof cells);
    }
    void TearDown() override { stophost(now); }

    // A few of the machine's waits, each `step` of the test's clock, with loopback's bytes let
    // through in between.
    void pump(int waits = 3, Clock::duration step = 1ms) {
        for (int i = 0; i < waits; ++i) {
            for (Client *c : reading) {
                c->take();
            }
            for (Client *c : live) {
                c->alive();
            }
            pollfd fds[MAX_HOST_FDS];
            Clock::time_point due = Clock::time_point::max();
            const int n = hostwatch(fds, MAX_HOST_FDS, due);
            poll(fds, static_cast<nfds_t>(n), 5);
            now += step;
            hosthandle(fds, n, now);
        }
    }
    void frame(int change) {
        cells[static_cast<std::size_t>(change * 37) % PICTURE_BYTES] =
            static_cast<std::uint8_t>(change);
        hostframe(cells, 5, 6, true, now);
    }
};

TEST_F(Host, LetsInOneGuestAndWatchersByTheirCodes) {
    frame(1);
    Client guest(hostport());
    guest.hello(Role::guest, JOIN);
    Client second(hostport());
    pump();
    second.hello(Role::guest, JOIN);
    Client watcher(hostport());
    watcher.hello(Role::watcher, WATCH);
    Client guestwithwatchcode(hostport());
    guestwithwatchcode.hello(Role::guest, WATCH);
    Client wrong(hostport());
    wrong.hello(Role::watcher, code("0000000000"));
    Client otherversion(hostport());
    otherversion.hello(Role::watcher, WATCH, PROTOCOL_VERSION + 1);
    pump(6);
    for (Client *c : {&guest, &second, &watcher, &guestwithwatchcode, &wrong, &otherversion}) {
        c->take();
    }
    EXPECT_TRUE(guest.welcomed);
    EXPECT_EQ(std::memcmp(guest.picture, cells, PICTURE_BYTES), 0) << "the picture on arrival";
    EXPECT_TRUE(watcher.welcomed);
    EXPECT_EQ(std::memcmp(watcher.picture, cells, PICTURE_BYTES), 0);
    EXPECT_TRUE(guestseated());
    const std::pair<Client *, Reason> refused[] = {{&second, Reason::full},
                                                   {&guestwithwatchcode, Reason::wrongcode},
                                                   {&wrong, Reason::wrongcode},
                                                   {&otherversion, Reason::version}};
    for (const auto &[c, reason] : refused) {
        EXPECT_FALSE(c->welcomed);
        EXPECT_TRUE(c->hasbye);
        EXPECT_EQ(c->bye, reason);
        EXPECT_TRUE(c->closed);
    }
    const HostCounts counts = hostcounts();
    EXPECT_EQ(counts.guests, 1);
    EXPECT_EQ(counts.watchers, 1);
}

// The title shows both command lines: a remote gets them with the join code masked, so that a
// watcher cannot read the code of Ruva's seat off its own screen; the watch line stays whole.
TEST_F(Host, NoRemoteIsSentTheJoinCode) {
    const std::string shown[] = {"tavoline --join 127.0.0.1:7345 --code 7KQ2M-9XH4C",
                                 "tavoline --watch 127.0.0.1:7345 --code ABCDE-12345",
                                 "7KQ2M9XH4C"};
    const auto write = [&](int row, const std::string &text) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            cells[(static_cast<std::size_t>(row) * 80 + 10 + i) * 2] =
                static_cast<std::uint8_t>(text[i]);
        }
    };
    const auto text = [](const std::uint8_t *picture, int row, std::size_t length) {
        std::string t;
        for (std::size_t i = 0; i < length; ++i) {
            t += static_cast<char>(picture[(static_cast<std::size_t>(row) * 80 + 10 + i) * 2]);
        }
        return t;
    };
    write(20, shown[0]);
    frame(0);
    Client watcher(hostport());
    watcher.hello(Role::watcher, WATCH);
    pump();
    write(21, shown[1]);
    write(22, shown[2]);
    hostframe(cells, 5, 6, true, now); // the lines drawn while it watches
    pump();
    watcher.take();
    ASSERT_TRUE(watcher.welcomed);
    EXPECT_EQ(text(watcher.picture, 20, shown[0].size()),
              "tavoline --join 127.0.0.1:7345 --code *****-*****");
    EXPECT_EQ(text(watcher.picture, 21, shown[1].size()), shown[1]);
    EXPECT_EQ(text(watcher.picture, 22, shown[2].size()), "**********");
    EXPECT_EQ(
        std::string(reinterpret_cast<const char *>(watcher.picture), PICTURE_BYTES).find("7KQ2M"),
        std::string::npos);
}

TEST_F(Host, TheGuestsKeysReachRuvaAndNothingElseDoes) {
    Client guest(hostport());
    guest.hello(Role::guest, JOIN);
    pump();
    std::vector<std::uint16_t> got;
    for (const int k : {0x148, 0x14B, 0x150, 0x14D, int{'W'}, int{'a'}, int{'x'}, 0x1B, int{'p'},
                        int{' '}, int{'Y'}}) {
        guest.key(static_cast<std::uint16_t>(k));
        pump(2);
        for (std::uint16_t key = takeguestkey(now); key != 0; key = takeguestkey(now)) {
            got.push_back(key);
        }
    }
    EXPECT_EQ(got, (std::vector<std::uint16_t>{'w', 'a', 's', 'd', 'w', 'a', 'p'}));

    Client watcher(hostport());
    watcher.hello(Role::watcher, WATCH);
    pump();
    watcher.key('w'); // a watcher has no keys: that breaks the protocol
    pump();
    watcher.take();
    EXPECT_EQ(takeguestkey(now), 0);
    EXPECT_TRUE(watcher.hasbye);
    EXPECT_EQ(watcher.bye, Reason::fault);
}

// A guest that sends P ten times a second: its first P pauses the game, and after each of the
// host's Spaces play goes on for GUEST_PAUSE_REST before the guest's P is taken again. Played as
// the machine does: the seat open in play, one of the guest's keys at a read.
TEST_F(Host, AGuestsPCannotHoldTheGamePaused) {
    Client guest(hostport());
    guest.hello(Role::guest, JOIN);
    live = {&guest};
    reading = {&guest};
    pump();
    bool paused = false;
    Clock::time_point pausedat{};
    Clock::time_point resumedat{};
    int pauses = 0;
    std::vector<Clock::duration> played;     // from each of the host's Spaces to the next pause
    for (int tick = 0; tick < 300; ++tick) { // 30 s
        guest.key('p');
        pump(1, 100ms);
        guestinplay(!paused, now);
        if (!paused && takeguestkey(now) == 'p') {
            paused = true;
            pausedat = now;
            if (pauses++ > 0) {
                played.push_back(now - resumedat);
            }
        } else if (paused && now - pausedat >= 1s) {
            paused = false; // the host's Space
            resumedat = now;
        }
    }
    EXPECT_GE(pauses, 2) << "the guest may still pause";
    for (const Clock::duration d : played) {
        EXPECT_GE(d, GUEST_PAUSE_REST) << "play after the host's Space";
    }
}

TEST_F(Host, EveryRemoteSeesTheFramesAndTheGuestsSeatIsFreedWhenItLeaves) {
    frame(0);
    Client guest(hostport());
    guest.hello(Role::guest, JOIN);
    Client watcher(hostport());
    watcher.hello(Role::watcher, JOIN); // the join code lets a watcher in too
    pump();
    guest.take();
    const std::size_t arrival = guest.bytes;
    for (int i = 0; i < 200; ++i) {
        frame(i);
        pump(1);
    }
    pump();
    guest.take();
    watcher.take();
    EXPECT_EQ(std::memcmp(guest.picture, cells, PICTURE_BYTES), 0);
    EXPECT_EQ(std::memcmp(watcher.picture, cells, PICTURE_BYTES), 0);
    EXPECT_LE(guest.bytes - arrival, 200u * 8) << "a changed cell costs 8 bytes, not a picture";
    std::string bye;
    writebye(bye, Reason::left);
    guest.write(bye);
    pump();
    EXPECT_FALSE(guestseated());
    Client next(hostport());
    next.hello(Role::guest, JOIN);
    pump();
    EXPECT_TRUE(guestseated()) << "a new guest takes the seat";
}

// However a guest leaves Ruva's seat, the keys it left waiting in its queue are its own: the next
// guest's Ruva takes only the next guest's keys.
TEST_F(Host, AGuestsWaitingKeysNeverReachTheNextGuest) {
    const struct {
        const char *way;
        void (*leave)(std::unique_ptr<Client> &guest, Clock::time_point now);
    } ways[] = {
        {"its bye",
         [](std::unique_ptr<Client> &guest, Clock::time_point) {
             std::string bye;
             writebye(bye, Reason::left);
             guest->write(bye);
         }},
        {"its connection closed",
         [](std::unique_ptr<Client> &guest, Clock::time_point) { guest.reset(); }},
        {"an alive that claims more than was sent",
         [](std::unique_ptr<Client> &guest, Clock::time_point) {
             std::string alive;
             writealive(alive, std::uint64_t{1} << 40);
             guest->write(alive);
         }},
        {"the host's F9",
         [](std::unique_ptr<Client> &, Clock::time_point at) { sendguestaway(JOIN, at); }},
    };
    for (const auto &way : ways) {
        auto guest = std::make_unique<Client>(hostport());
        guest->hello(Role::guest, JOIN);
        pump();
        ASSERT_TRUE(guestseated()) << way.way;
        for (const char k : {'w', 'a', 's', 'd'}) { // as many as its queue holds
            guest->key(static_cast<std::uint16_t>(k));
        }
        pump();
        way.leave(guest, now);
        pump();
        EXPECT_FALSE(guestseated()) << way.way;
        Client next(hostport());
        next.hello(Role::guest, JOIN);
        pump();
        ASSERT_TRUE(guestseated()) << way.way;
        next.key('d');
        pump();
        EXPECT_EQ(takeguestkey(now), 'd') << way.way;
        EXPECT_EQ(takeguestkey(now), 0) << way.way;
        std::string bye;
        writebye(bye, Reason::left);
        next.write(bye);
        pump();
    }
}

// Guessing is slowed, never locked out: five wrong codes from an address are answered at once,
// hellos sent in parallel get no more turns than hellos sent one after another, each further one
// waits a second after the one before, and the right code from the same address still gets in.
TEST_F(Host, GuessingIsSlowedAndTheRightCodeAlwaysGetsIn) {
    std::vector<std::unique_ptr<Client>> guessers;
    for (int i = 0; i < 8; ++i) {
        guessers.push_back(std::make_unique<Client>(hostport()));
        guessers.back()->hello(Role::guest, code("0000000000"));
    }
    const auto answered = [&] {
        int n = 0;
        for (const auto &g : guessers) {
            g->take();
            n += g->hasbye ? 1 : 0;
            EXPECT_TRUE(!g->hasbye || g->bye == Reason::wrongcode);
        }
        return n;
    };
    pump(3);
    EXPECT_EQ(answered(), MAX_WRONG_CODES) << "at once";
    pump(10, 100ms);
    EXPECT_EQ(answered(), MAX_WRONG_CODES + 1) << "one more a second";
    pump(30, 100ms);
    EXPECT_EQ(answered(), 8);
    Client right(hostport()); // the right code, from the same address, while it is slowed
    right.hello(Role::guest, JOIN);
    pump(3);
    right.take();
    EXPECT_FALSE(right.hasbye) << "it waits its turn, and is not turned away";
    pump(12, 100ms);
    right.take();
    EXPECT_TRUE(right.welcomed);
}

// Many addresses together guess no faster than the limit over all of them: rotated loopback
// addresses, each with one wrong code, get at most MAX_WRONG_CODES_ALL answers at once and then
// four a second.
TEST_F(Host, ManyAddressesTogetherAreSlowedToo) {
    std::vector<std::unique_ptr<Client>> guessers;
    int answered = 0;
    for (int round = 0; round < 16; ++round) { // 1.6 s, 64 addresses
        for (int i = 0; i < 4; ++i) {
            const auto from = 0x7F000000u + static_cast<std::uint32_t>(10 + round * 4 + i);
            guessers.push_back(std::make_unique<Client>(hostport(), 0, false, from));
            guessers.back()->hello(Role::watcher, code("0000000000"));
        }
        pump(1, 100ms);
        for (const auto &g : guessers) {
            g->take();
        }
    }
    for (const auto &g : guessers) {
        answered += g->hasbye && g->bye == Reason::wrongcode ? 1 : 0;
    }
    EXPECT_LE(answered, MAX_WRONG_CODES_ALL + 8) << "of 64 guesses in 1.6 s";
    EXPECT_GE(answered, MAX_WRONG_CODES_ALL);
}

// A flood of garbage, of wrong codes and of connections that never speak: the guest's keys and
// frames go on as before, the host holds no more than its caps, and once the flood is over (its
// connections timed out on the test's clock) the host is back where it was.
TEST_F(Host, AFloodLeavesTheHostAsItWas) {
    Client guest(hostport());
    guest.hello(Role::guest, JOIN);
    live.push_back(&guest);
    reading.push_back(&guest);
    pump();
    const HostCounts before = hostcounts();
    std::vector<std::unique_ptr<Client>> flood;
    std::size_t maxqueued = 0;
    int maxgreeting = 0;
    int keys = 0;
    for (int round = 0; round < 40; ++round) {
        // Each round: garbage, a wrong code, two that never speak.
        flood.push_back(std::make_unique<Client>(hostport()));
        flood.back()->write(std::string(3000, static_cast<char>(round * 7)));
        flood.push_back(std::make_unique<Client>(hostport()));
        flood.back()->hello(Role::watcher, code("0000000000"));
        flood.push_back(std::make_unique<Client>(hostport()));
        flood.push_back(std::make_unique<Client>(hostport()));
        guest.key(round % 2 == 0 ? 'w' : 's');
        frame(round);
        pump(2, 50ms);
        for (std::uint16_t k = takeguestkey(now); k != 0; k = takeguestkey(now)) {
            ++keys;
        }
        const HostCounts c = hostcounts();
        maxqueued = std::max(maxqueued, c.queuedbytes);
        maxgreeting = std::max(maxgreeting, c.greeting);
        EXPECT_EQ(c.guests, 1);
        EXPECT_LE(c.watchers, MAX_WATCHERS);
    }
    EXPECT_EQ(keys, 40) << "every key of the guest's came through the flood";
    EXPECT_LE(maxgreeting, MAX_GREETING);
    EXPECT_LE(maxqueued, QUEUE_BYTES);
    pump(3, HELLO_WAIT);
    pump(3, HELLO_WAIT);
    pump(MAX_GREETING + 2, GUESS_INTERVAL); // the hellos held for their turns, one a second
    guest.take();
    EXPECT_EQ(std::memcmp(guest.picture, cells, PICTURE_BYTES), 0);
    const HostCounts after = hostcounts();
    EXPECT_EQ(after.guests, before.guests);
    EXPECT_EQ(after.watchers, before.watchers);
    EXPECT_EQ(after.greeting, 0);
    EXPECT_EQ(after.queuedbytes, 0u);
    EXPECT_GT(after.refused + after.dropped + after.wrongcodes, 0u);
}

// A watcher that stops reading: it falls behind and is dropped once it has taken nothing for a
// while; one that only falls behind gets the whole picture again once it catches up.
TEST_F(Host, AStuckWatcherIsDroppedAndASlowOneGetsThePictureAgain) {
    Client guest(hostport());
    guest.hello(Role::guest, JOIN);
    Client stuck(hostport(), 2048);
    stuck.hello(Role::watcher, WATCH);
    Client slow(hostport(), 2048);
    slow.hello(Role::watcher, WATCH);
    live = {&guest, &stuck, &slow}; // all of them still running: only the queues can tell
    pump();
    // Every frame changes everything: the kernel's buffers fill in a few frames.
    for (int i = 0; i < 60; ++i) {
        for (auto &b : cells) {
            b = static_cast<std::uint8_t>(b + 1);
        }
        hostframe(cells, 1, 1, true, now);
        pump(1, 200ms);
        guest.take();
    }
    EXPECT_EQ(hostcounts().watchers, 0) << "both stopped reading for longer than a few seconds";
    EXPECT_GE(hostcounts().dropped, 2u);
    EXPECT_EQ(std::memcmp(guest.picture, cells, PICTURE_BYTES), 0) << "the guest is not held up";

    Client late(hostport(), 2048);
    late.hello(Role::watcher, WATCH);
    live.push_back(&late);
    pump();
    for (int i = 0; i < 10; ++i) { // behind, but for less than the stuck time
        for (auto &b : cells) {
            b = static_cast<std::uint8_t>(b + 1);
        }
        hostframe(cells, 1, 1, true, now);
        pump(1, 100ms);
    }
    for (int i = 0; i < 20; ++i) { // it reads again
        late.take();
        hostframe(cells, 1, 1, true, now);
        pump(1, 100ms);
    }
    late.take();
    EXPECT_EQ(hostcounts().watchers, 1);
    EXPECT_GT(hostcounts().pictures, 0u) << "it got the whole picture again";
    EXPECT_EQ(std::memcmp(late.picture, cells, PICTURE_BYTES), 0);
}

// A remote that sends nothing (stopped: its kernel may still take the host's bytes for minutes)
// is dropped once the host has heard nothing from it for SILENCE_WAIT, and the guest's seat is
// free again; one that sends its alives but takes nothing is still dropped as stuck; one that
// reads and sends its alives stays.
TEST_F(Host, ARemoteThatSendsNothingIsDroppedAndOneThatSendsAlivesStays) {
    frame(0);
    Client silent(hostport());
    silent.hello(Role::guest, JOIN);
    Client stuck(hostport(), 2048);
    stuck.hello(Role::watcher, WATCH);
    Client running(hostport());
    running.hello(Role::watcher, WATCH);
    live = {&stuck, &running};
    pump();
    ASSERT_TRUE(guestseated());
    const Clock::time_point start = now;
    Clock::time_point freed{};
    for (int i = 0; i < 60; ++i) { // 12 s: every frame changes everything
        for (auto &b : cells) {
            b = static_cast<std::uint8_t>(b + 1);
        }
        hostframe(cells, 1, 1, true, now);
        pump(1, 200ms);
        silent.take();
        running.take();
        if (!guestseated() && freed == Clock::time_point{}) {
            freed = now;
        }
    }
    pump();
    silent.take();
    running.take();
    ASSERT_NE(freed, Clock::time_point{}) << "the silent guest still has the seat";
    EXPECT_GE(freed - start, SILENCE_WAIT) << "dropped before its time";
    EXPECT_LT(freed - start, SILENCE_WAIT + 1s) << "it read everything: only its silence counts";
    EXPECT_TRUE(silent.closed);
    EXPECT_GT(silent.bytes, 10u * PICTURE_BYTES) << "it was reading";
    const HostCounts counts = hostcounts();
    EXPECT_EQ(counts.guests, 0);
    EXPECT_EQ(counts.watchers, 1) << "the stuck watcher is dropped, the running one stays";
    EXPECT_GE(counts.dropped, 2u);
    EXPECT_FALSE(running.closed);
    EXPECT_EQ(std::memcmp(running.picture, cells, PICTURE_BYTES), 0);
}

// A watcher that sends its alives but reads nothing is dropped by what it says it has read, in
// STUCK_WAIT, however much its kernel still takes (a large receive buffer holds minutes of play);
// its bye says it was too slow, should it read again.
TEST_F(Host, AWatcherThatReadsNothingIsDroppedWhateverItsKernelTakes) {
    frame(0);
    Client watcher(hostport(), 131072);
    watcher.hello(Role::watcher, WATCH);
    pump();
    watcher.take();
    ASSERT_TRUE(watcher.welcomed);
    live = {&watcher}; // it runs, and says how much it has read: no more from now on
    const Clock::time_point start = now;
    Clock::time_point dropped{};
    for (int i = 0; i < 100 && dropped == Clock::time_point{}; ++i) { // 10 s of play
        frame(i);
        pump(1, 100ms);
        if (hostcounts().watchers == 0) {
            dropped = now;
        }
    }
    ASSERT_NE(dropped, Clock::time_point{}) << "still there after 10 s";
    EXPECT_LE(dropped - start, STUCK_WAIT + 1s);
    pump(12, 100ms);
    watcher.take();
    EXPECT_TRUE(watcher.hasbye);
    EXPECT_EQ(watcher.bye, Reason::slow);
}

// With no address, the host listens on every address of the machine, IPv6 and IPv4 alike.
TEST_F(Host, ListensOnIpv4AndIpv6) {
    stophost(now);
    const int probe = socket(AF_INET6, SOCK_STREAM, 0);
    sockaddr_in6 loop{};
    loop.sin6_family = AF_INET6;
    loop.sin6_addr = in6addr_loopback;
    const bool v6 =
        probe >= 0 && bind(probe, reinterpret_cast<sockaddr *>(&loop), sizeof loop) == 0;
    if (probe >= 0) {
        close(probe);
    }
    if (!v6) {
        GTEST_SKIP() << "no IPv6 loopback here";
    }
    Address any;
    any.port = 0;
    std::string error;
    ASSERT_TRUE(starthost(any, JOIN, WATCH, error)) << error;
    frame(1);
    Client four(hostport(), 0, false);
    four.hello(Role::watcher, WATCH);
    Client six(hostport(), 0, true);
    six.hello(Role::watcher, WATCH);
    pump(6);
    four.take();
    six.take();
    EXPECT_TRUE(four.welcomed);
    EXPECT_TRUE(six.welcomed);
}

// A host asked for every address whose port is taken for IPv4 or for IPv6 fails with the reason,
// rather than listen on the other family alone (where a remote reaching the taken one would
// meet another program).
TEST_F(Host, APortTakenForEitherFamilyIsAFault) {
    stophost(now);
    for (const int family : {AF_INET, AF_INET6}) {
        const int taken = socket(family, SOCK_STREAM, 0);
        ASSERT_GE(taken, 0);
        const int one = 1;
        setsockopt(taken, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_storage a{};
        socklen_t length = 0;
        if (family == AF_INET6) {
            setsockopt(taken, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
            auto &six = reinterpret_cast<sockaddr_in6 &>(a);
            six.sin6_family = AF_INET6;
            six.sin6_addr = in6addr_any;
            length = sizeof six;
        } else {
            auto &four = reinterpret_cast<sockaddr_in &>(a);
            four.sin_family = AF_INET;
            four.sin_addr.s_addr = htonl(INADDR_ANY);
            length = sizeof four;
        }
        if (bind(taken, reinterpret_cast<sockaddr *>(&a), length) != 0) {
            close(taken);
            ASSERT_EQ(family, AF_INET6) << "IPv4 is always here";
            GTEST_SKIP() << "no IPv6 here";
        }
        listen(taken, 1);
        getsockname(taken, reinterpret_cast<sockaddr *>(&a), &length);
        Address any;
        any.port = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6 &>(a).sin6_port
                                            : reinterpret_cast<sockaddr_in &>(a).sin_port);
        std::string error;
        EXPECT_FALSE(starthost(any, JOIN, WATCH, error)) << "family " << family;
        EXPECT_EQ(error, "cannot listen on *:" + std::to_string(any.port) + ": " +
                             std::strerror(EADDRINUSE));
        stophost(now);
        close(taken);
    }
}

TEST_F(Host, AConnectionThatNeverSpeaksIsClosed) {
    Client silent(hostport());
    pump();
    EXPECT_EQ(hostcounts().greeting, 1);
    pump(2, HELLO_WAIT);
    silent.take();
    EXPECT_EQ(hostcounts().greeting, 0);
    // Closed without a bye: a connection that never spoke may be a browser's, opened ahead of
    // a request (door.h).
    EXPECT_TRUE(silent.closed);
    EXPECT_FALSE(silent.hasbye);
}

TEST_F(Host, StoppingSaysByeToEveryRemote) {
    Client guest(hostport());
    guest.hello(Role::guest, JOIN);
    Client watcher(hostport());
    watcher.hello(Role::watcher, WATCH);
    pump();
    stophost(now);
    guest.take();
    watcher.take();
    EXPECT_EQ(guest.bye, Reason::quit);
    EXPECT_EQ(watcher.bye, Reason::quit);
}

// A crowd of wrong hellos from other addresses, one connection at every wait or so: the right code
// from an address of its own gets in within a few seconds, every time, whatever the crowd (a few
// addresses fast, many addresses slower), and the crowd's guessing stays slowed.
TEST_F(Host, TheRightCodeGetsInWhateverTheCrowdFromOtherAddresses) {
    const struct {
        const char *what;
        std::uint32_t addresses;
        int waitsapart; // between two of the crowd's connections, of 10 ms each
    } crowds[] = {
        {"five addresses, 100 a second", 5, 1},
        {"five addresses, 50 a second", 5, 2},
        {"fifty addresses, 20 a second", 50, 5},
        {"fifty addresses, 100 a second", 50, 1},
    };
    for (const auto &c : crowds) {
        stophost(now);
        SetUp();
        std::deque<std::unique_ptr<Client>> crowd;
        std::uint32_t next = 0;
        int wait = 0;
        const auto crowdwait = [&] {
            if (wait++ % c.waitsapart == 0) {
                const std::uint32_t from = 0x7F000002u + next++ % c.addresses;
                crowd.push_back(std::make_unique<Client>(hostport(), 0, false, from));
                crowd.back()->hello(Role::guest, code("0000000000"));
                if (crowd.size() > 48) {
                    crowd.pop_front();
                }
            }
            pump(1, 10ms);
        };
        for (int i = 0; i < 400; ++i) { // the crowd alone for 4 s
            crowdwait();
        }
        const std::uint64_t wrongbefore = hostcounts().wrongcodes;
        const Clock::time_point crowdstart = now;
        for (int trial = 0; trial < 4; ++trial) {
            Client guest(hostport());
            guest.hello(Role::guest, JOIN);
            const Clock::time_point start = now;
            while (!guest.welcomed && !guest.closed && now - start < 10s) {
                crowdwait();
                guest.take();
            }
            EXPECT_TRUE(guest.welcomed) << c.what << ", trial " << trial << ": "
                                        << (guest.hasbye ? reasontext(guest.bye) : "no bye");
            EXPECT_LE(now - start, 3s) << c.what << ", trial " << trial;
            std::string bye;
            writebye(bye, Reason::left);
            guest.write(bye);
            for (int i = 0; i < 50; ++i) {
                crowdwait();
            }
            EXPECT_FALSE(guestseated()) << c.what;
        }
        // Four wrong codes a second from all of them together, and the first twenty at once.
        const auto seconds = std::chrono::duration<double>(now - crowdstart).count();
        EXPECT_LE(static_cast<double>(hostcounts().wrongcodes - wrongbefore), 4 * seconds + 2)
            << c.what;
    }
}

} // namespace
} // namespace tavoline::net

// The host's browser door over loopback, on a clock of the test's own: the page, a browser that
// watches through a WebSocket under the same rules as a native remote, and a table of hostile
// browsers, each of which ends its connection while the game goes on and leaves the host's
// descriptors and queues as they were.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "hostcodes.h"
#include "platform/net/door.h"
#include "platform/net/host.h"
#include "platform/net/http.h"
#include "platform/net/protocol.h"

namespace tavoline::net {
namespace {

using namespace std::chrono_literals;

const std::string PAGE = "<!doctype html><title>Tavoline</title><script>go()</script>\n";

int openfds() {
    int n = 0;
    DIR *d = opendir("/proc/self/fd");
    while (readdir(d) != nullptr) {
        ++n;
    }
    closedir(d);
    return n;
}

// A client of the test's: a socket to the host, what it writes sent as the socket takes it (a
// client that writes 100 KB must not hold the test), everything the host sends kept.
struct Peer {
    int fd = -1;
    std::string pending; // to send
    std::string got;     // every byte from the host
    bool ended = false;  // the host ended the connection (its end of stream, or a reset)

    explicit Peer(std::uint16_t port) {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
        const int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    virtual ~Peer() {
        if (fd >= 0) {
            close(fd);
        }
    }
    Peer(const Peer &) = delete;
    Peer &operator=(const Peer &) = delete;

    void write(const std::string &data) { pending += data; }
    // Between the host's waits: sends what it can, takes what has come.
    virtual void step() {
        while (!pending.empty() && !ended) {
            const ssize_t n = send(fd, pending.data(), pending.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n <= 0) {
                ended = ended || (errno != EAGAIN && errno != EWOULDBLOCK);
                break;
            }
            pending.erase(0, static_cast<std::size_t>(n));
        }
        char buf[16384];
        for (;;) {
            const ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n > 0) {
                got.append(buf, static_cast<std::size_t>(n));
                continue;
            }
            ended = ended || n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
            return;
        }
    }
};

// A client's frame, masked unless told otherwise.
std::string frame(std::uint8_t first, const std::string &payload, bool masked = true) {
    std::string f(1, static_cast<char>(first));
    const char maskbit = masked ? static_cast<char>(0x80) : 0;
    if (payload.size() < 126) {
        f += static_cast<char>(maskbit | static_cast<char>(payload.size()));
    } else {
        f += static_cast<char>(maskbit | 126);
        f += static_cast<char>(payload.size() >> 8);
        f += static_cast<char>(payload.size() & 0xFF);
    }
    const char mask[4] = {0x11, 0x22, 0x33, 0x44};
    if (masked) {
        f.append(mask, 4);
    }
    for (std::size_t i = 0; i < payload.size(); ++i) {
        f += static_cast<char>(payload[i] ^ (masked ? mask[i % 4] : 0));
    }
    return f;
}

std::string upgrade(std::uint16_t port, const std::string &origin) {
    const std::string where = "127.0.0.1:" + std::to_string(port);
    return "GET /tavoline HTTP/1.1\r\nHost: " + where +
           "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
           "Origin: " +
           (origin.empty() ? "http://" + where : origin) + "\r\n\r\n";
}

// A browser with the game's remote in its page: the upgrade, then the game's messages in binary
// frames both ways; it answers the host's pings as a browser's network stack does, and its page
// sends an alive when the test says.
struct Browser : Peer {
    bool open = false;      // the 101 came
    std::size_t parsed = 0; // of `got`, past the 101
    Reader reader;
    std::uint8_t picture[PICTURE_BYTES] = {};
    bool welcomed = false;
    std::uint64_t taken = 0; // of the game's bytes
    int pings = 0;
    int closecode = -1;
    bool answerpings = true;

    explicit Browser(std::uint16_t port) : Peer(port) {
        startreader(reader, Side::remote);
        write(upgrade(port, ""));
    }
    void game(const std::string &bytes) { write(frame(0x82, bytes)); }
    void hello(Role role, const Code &c) {
        std::string s;
        writehello(s, role, c.chars);
        game(s);
    }
    void alive() { alive(taken); }
    void alive(std::uint64_t count) {
        std::string s;
        writealive(s, count);
        game(s);
    }
    void step() override {
        Peer::step();
        if (!open) {
            const std::size_t end = got.find("\r\n\r\n");
            if (end == std::string::npos) {
                return;
            }
            open = got.rfind("HTTP/1.1 101 ", 0) == 0;
            parsed = end + 4;
        }
        // The host's frames: unmasked, in their shortest form.
        while (got.size() - parsed >= 2) {
            const auto b = [&](std::size_t i) {
                return static_cast<std::uint8_t>(got[parsed + i]);
            };
            std::size_t head = 2;
            std::size_t length = b(1) & 0x7F;
            if (length == 126) {
                if (got.size() - parsed < 4) {
                    return;
                }
                length = static_cast<std::size_t>(b(2)) << 8 | b(3);
                head = 4;
            }
            if (got.size() - parsed < head + length) {
                return;
            }
            const std::string payload = got.substr(parsed + head, length);
            const int opcode = b(0) & 0x0F;
            parsed += head + length;
            if (opcode == 0x2) {
                taken += payload.size();
                std::span<const std::uint8_t> in(
                    reinterpret_cast<const std::uint8_t *>(payload.data()), payload.size());
                Message m;
                while (read(reader, in, m) == ReadResult::message) {
                    welcomed = welcomed || m.type == Type::welcome;
                    if (m.type == Type::picture) {
                        std::memcpy(picture, m.data.data(), PICTURE_BYTES);
                    } else if (m.type == Type::cells) {
                        forruns(m.data, [&](int start, int count, const std::uint8_t *cells) {
                            std::memcpy(picture + start * 2, cells,
                                        static_cast<std::size_t>(count) * 2);
                        });
                    }
                }
            } else if (opcode == 0x9) {
                ++pings;
                if (answerpings) {
                    write(frame(0x8A, payload));
                }
            } else if (opcode == 0x8 && payload.size() >= 2) {
                closecode = static_cast<std::uint8_t>(payload[0]) << 8 |
                            static_cast<std::uint8_t>(payload[1]);
            }
        }
    }
};

// A native guest, as in the host's own tests: it steers, reads and sends its alives.
struct Guest : Peer {
    Reader reader;
    std::uint8_t picture[PICTURE_BYTES] = {};
    std::size_t taken = 0;
    explicit Guest(std::uint16_t port) : Peer(port) {
        startreader(reader, Side::remote);
        std::string s;
        writehello(s, Role::guest, JOIN.chars);
        write(s);
    }
    void step() override {
        const std::size_t before = got.size();
        Peer::step();
        std::span<const std::uint8_t> in(
            reinterpret_cast<const std::uint8_t *>(got.data()) + before, got.size() - before);
        taken = got.size();
        Message m;
        while (read(reader, in, m) == ReadResult::message) {
            if (m.type == Type::picture) {
                std::memcpy(picture, m.data.data(), PICTURE_BYTES);
            } else if (m.type == Type::cells) {
                forruns(m.data, [&](int start, int count, const std::uint8_t *cells) {
                    std::memcpy(picture + start * 2, cells, static_cast<std::size_t>(count) * 2);
                });
            }
        }
        std::string s;
        writealive(s, taken);
        write(s);
    }
};

class Door : public ::testing::Test {
  protected:
    Clock::time_point now = Clock::now();
    std::uint8_t cells[PICTURE_BYTES] = {};
    std::vector<Peer *> peers; // stepped at every wait
    int frames = 0;

    void SetUp() override {
        setpage(PAGE);
        Address a;
        a.host = "127.0.0.1";
        a.port = 0;
        std::string error;
        ASSERT_TRUE(starthost(a, JOIN, WATCH, error)) << error;
        std::memset(cells, ' ', sizeof cells);
    }
    void TearDown() override { stophost(now); }

    // The machine's waits, `step` of the test's clock each, with a frame of the game at each.
    void pump(int waits = 3, Clock::duration step = 1ms) {
        for (int i = 0; i < waits; ++i) {
            for (Peer *p : peers) {
                p->step();
            }
            pollfd fds[MAX_HOST_FDS];
            Clock::time_point due = Clock::time_point::max();
            const int n = hostwatch(fds, MAX_HOST_FDS, due);
            poll(fds, static_cast<nfds_t>(n), 5);
            now += step;
            hosthandle(fds, n, now);
            ++frames;
            cells[static_cast<std::size_t>(frames * 37) % PICTURE_BYTES] =
                static_cast<std::uint8_t>(frames);
            hostframe(cells, 5, 6, true, now);
        }
        for (Peer *p : peers) {
            p->step();
        }
    }
    void remove(Peer *p) { std::erase(peers, p); }
};

TEST_F(Door, ServesThePageWithItsHeadersAndEnds) {
    Peer page(hostport());
    peers.push_back(&page);
    page.write("GET /?x=1 HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/html\r\n\r\n");
    pump();
    const std::size_t body = page.got.find("\r\n\r\n");
    ASSERT_NE(body, std::string::npos) << page.got;
    const std::string head = page.got.substr(0, body + 2);
    EXPECT_EQ(head.rfind("HTTP/1.1 200 OK\r\n", 0), 0U);
    EXPECT_NE(head.find("Content-Security-Policy: default-src 'none'; script-src 'sha256-"),
              std::string::npos);
    EXPECT_NE(head.find("X-Content-Type-Options: nosniff\r\n"), std::string::npos);
    EXPECT_NE(head.find("Cache-Control: no-store\r\n"), std::string::npos);
    EXPECT_EQ(page.got.substr(body + 4), PAGE);
    EXPECT_TRUE(page.ended);
    EXPECT_EQ(doorcounts().requests, 1U);
    // A connection a browser opened ahead of a request, and never used: closed at the hello's
    // deadline with not a byte that the browser could take for an answer.
    Peer ahead(hostport());
    peers.push_back(&ahead);
    pump(3, HELLO_WAIT);
    EXPECT_TRUE(ahead.ended);
    EXPECT_EQ(ahead.got, "");
    // No page set: the one line.
    setpage({});
    Peer missing(hostport());
    peers.push_back(&missing);
    missing.write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    pump();
    EXPECT_NE(missing.got.find("The browser build of Tavoline is not installed"),
              std::string::npos);
}

TEST_F(Door, ABrowserWatchesUnderTheRulesOfANativeRemote) {
    Guest guest(hostport());
    Browser watcher(hostport());
    peers = {&guest, &watcher};
    pump();
    ASSERT_TRUE(watcher.open) << watcher.got;
    watcher.hello(Role::watcher, WATCH);
    pump();
    EXPECT_TRUE(watcher.welcomed);
    EXPECT_EQ(hostcounts().watchers, 1);
    EXPECT_EQ(hostcounts().guests, 1);
    pump(5);
    EXPECT_EQ(std::memcmp(watcher.picture, cells, PICTURE_BYTES), 0);
    // A browser's wrong codes count with the native ones'.
    const std::uint64_t wrong = hostcounts().wrongcodes;
    Browser guesser(hostport());
    peers.push_back(&guesser);
    pump();
    guesser.hello(Role::watcher, code("0000000000"));
    pump();
    EXPECT_EQ(hostcounts().wrongcodes, wrong + 1);
    EXPECT_TRUE(guesser.ended);
    remove(&guesser);
    // The guest's seat is taken for a browser too.
    Browser second(hostport());
    peers.push_back(&second);
    pump();
    second.hello(Role::guest, JOIN);
    pump();
    EXPECT_TRUE(second.ended);
    EXPECT_EQ(hostcounts().guests, 1);
}

// A browser whose page's timers are slowed (a hidden tab) sends its alives late, but its network
// stack answers the host's pings: it stays. One that answers nothing is dropped.
TEST_F(Door, ABrowserInAHiddenTabStaysByItsPongs) {
    Browser hidden(hostport());
    Browser gone(hostport());
    gone.answerpings = false;
    peers = {&hidden, &gone};
    pump();
    hidden.hello(Role::watcher, WATCH);
    gone.hello(Role::watcher, WATCH);
    pump();
    ASSERT_EQ(hostcounts().watchers, 2);
    for (int second = 0; second < 30; ++second) {
        pump(10, 100ms);
    }
    EXPECT_GT(hidden.pings, 20);
    EXPECT_FALSE(hidden.ended);
    EXPECT_TRUE(gone.ended);
    EXPECT_EQ(hostcounts().watchers, 1);
    EXPECT_EQ(std::memcmp(hidden.picture, cells, PICTURE_BYTES), 0);
}

// A browser's network stack answers a ping as soon as it comes, before the page has read what
// came ahead of it: the page's next alive may count less than the pong vouched for, and is no
// fault of the browser's.
TEST_F(Door, ABrowsersAliveBehindItsPongsIsNoFault) {
    Browser watcher(hostport());
    peers = {&watcher};
    pump();
    watcher.hello(Role::watcher, WATCH);
    pump();
    ASSERT_TRUE(watcher.welcomed);
    const std::uint64_t read = watcher.taken; // as far as its page has read
    for (int second = 0; second < 3; ++second) {
        pump(10, 100ms);
    }
    ASSERT_GT(watcher.pings, 1);
    watcher.alive(read);
    pump();
    EXPECT_FALSE(watcher.ended);
    EXPECT_EQ(hostcounts().watchers, 1);
    EXPECT_EQ(hostcounts().dropped, 0U);
}

TEST_F(Door, HostileBrowsersEndTheirConnectionAndTheGameGoesOn) {
    const std::uint16_t port = hostport();
    std::string huge = "\x82\xFF";
    huge += std::string("\x80\0\0\0\0\0\0\0", 8) + "mask";
    std::string pings;
    for (int i = 0; i < 100; ++i) {
        pings += frame(0x89, "x");
    }
    const struct {
        const char *what;
        std::string send;    // at once
        std::string dribble; // a byte at each second of the test's clock
        std::string answer;  // how the host's answer starts ("" for none)
        int closecode;       // the WebSocket's close code, or -1
    } cases[] = {
        {"garbage", std::string(3000, '\x16'), "", "", -1},
        {"a request line of 100 KB", "GET /" + std::string(100 * 1024, 'a') + " HTTP/1.1\r\n\r\n",
         "", "HTTP/1.1 400 ", -1},
        {"headers a byte a second", "GET / HTTP/1.1\r\n", "Host: 127.0.0.1\r\nAccept: */*\r\n", "",
         -1},
        {"POST", "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 0\r\n\r\n", "", "HTTP/1.1 405 ",
         -1},
        {"a climbing path", "GET /../../etc/passwd HTTP/1.1\r\nHost: a\r\n\r\n", "",
         "HTTP/1.1 404 ", -1},
        {"an encoded climb", "GET /%2e%2e%2f%2E%2E%2fetc%2fpasswd HTTP/1.1\r\nHost: a\r\n\r\n", "",
         "HTTP/1.1 404 ", -1},
        {"an upgrade without a key",
         "GET /tavoline HTTP/1.1\r\nHost: a\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
         "Sec-WebSocket-Version: 13\r\nOrigin: http://a\r\n\r\n",
         "", "HTTP/1.1 400 ", -1},
        {"an upgrade of another version",
         "GET /tavoline HTTP/1.1\r\nHost: a\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 7\r\n"
         "Origin: http://a\r\n\r\n",
         "", "HTTP/1.1 426 ", -1},
        {"a wrong Origin", upgrade(port, "http://evil.example"), "", "HTTP/1.1 403 ", -1},
        {"unmasked frames", upgrade(port, "") + frame(0x82, "hello", false), "", "HTTP/1.1 101 ",
         1002},
        {"a length of 2^63", upgrade(port, "") + huge, "", "HTTP/1.1 101 ", 1002},
        {"a text frame", upgrade(port, "") + frame(0x81, "hello"), "", "HTTP/1.1 101 ", 1003},
        {"a flood of pings", upgrade(port, "") + pings, "", "HTTP/1.1 101 ", 1008},
        {"a close in the middle of a message",
         upgrade(port, "") + frame(0x02, "\x01\x00") + frame(0x88, "\x03\xe8"), "", "HTTP/1.1 101 ",
         1000},
    };
    Guest guest(port);
    peers = {&guest};
    pump();
    ASSERT_EQ(hostcounts().guests, 1);
    const int fds = openfds();
    for (const auto &c : cases) {
        {
            Peer hostile(port);
            peers.push_back(&hostile);
            hostile.write(c.send);
            pump(10);
            for (std::size_t i = 0; i < c.dribble.size() && !hostile.ended; ++i) {
                hostile.write(c.dribble.substr(i, 1));
                pump(1, 1s);
            }
            for (int i = 0; i < 8 && !hostile.ended; ++i) {
                pump(2, 1s); // the hello's wait, the closing's
            }
            EXPECT_TRUE(hostile.ended) << c.what;
            EXPECT_EQ(hostile.got.rfind(c.answer, 0), 0U)
                << c.what << ": " << hostile.got.substr(0, 40);
            if (c.closecode >= 0) {
                const std::string close = {'\x88', '\x02', static_cast<char>(c.closecode >> 8),
                                           static_cast<char>(c.closecode & 0xFF)};
                EXPECT_NE(hostile.got.find(close), std::string::npos) << c.what;
            }
            remove(&hostile);
        }
        pump(8, 1s); // what it left unread is read past, within the hello's wait
        const HostCounts counts = hostcounts();
        EXPECT_EQ(counts.guests, 1) << c.what;
        EXPECT_EQ(counts.greeting, 0) << c.what;
        EXPECT_EQ(openfds(), fds) << c.what;
        EXPECT_FALSE(guest.ended) << c.what;
        EXPECT_EQ(std::memcmp(guest.picture, cells, PICTURE_BYTES), 0) << c.what;
    }
    EXPECT_LE(hostcounts().queuedbytes, 4000U + 64U);
}

// A client that reads at most so many bytes at each wait: a phone on a poor link.
struct SlowReader : Peer {
    std::size_t perwait;
    SlowReader(std::uint16_t port, std::size_t bytes) : Peer(port), perwait(bytes) {
        const int small = 16384;
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    }
    void step() override {
        if (!pending.empty()) {
            const ssize_t n = send(fd, pending.data(), pending.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            pending.erase(0, n > 0 ? static_cast<std::size_t>(n) : 0);
        }
        std::string buf(perwait, '\0');
        const ssize_t n = recv(fd, buf.data(), buf.size(), MSG_DONTWAIT);
        if (n > 0) {
            got.append(buf.data(), static_cast<std::size_t>(n));
        }
        ended = ended || n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    }
};

// The page reaches a reader of 10 KB a second whole, however long that takes (its deadline grows
// with the page), while idle connections come and go beside it: a page being sent never makes
// room for a greeting. Pages have caps of their own: so many at once from one address, and the
// one past them is told to come again, at once.
TEST_F(Door, ASlowReaderGetsThePageWholeWhileIdleConnectionsComeAndGo) {
    std::string big = PAGE + "<!--";
    while (big.size() < 172 * 1024) {
        big += "a comment that makes the page as large as the browser build's. ";
    }
    big += "-->\n";
    setpage(big);
    const std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    SlowReader reader(hostport(), 1024); // a kilobyte at each wait of 100 ms: 10 KB/s
    reader.write(request);
    peers.push_back(&reader);
    std::vector<std::unique_ptr<Peer>> idle;
    for (int wait = 0; wait < 400 && !reader.ended; ++wait) { // 40 s of the test's clock
        if (wait % 10 == 0) {
            for (int i = 0; i < 10; ++i) { // ten connections a second that never speak
                idle.push_back(std::make_unique<Peer>(hostport()));
            }
            if (idle.size() > 40) {
                idle.erase(idle.begin(), idle.begin() + 10);
            }
        }
        pump(1, 100ms);
    }
    const std::size_t body = reader.got.find("\r\n\r\n");
    ASSERT_NE(body, std::string::npos);
    EXPECT_EQ(reader.got.size() - body - 4, big.size()) << "of the page's bytes";
    EXPECT_TRUE(reader.got.substr(body + 4) == big) << "the page's bytes as they are";
    EXPECT_TRUE(reader.ended);
    remove(&reader);
    close(reader.fd); // as a browser does, once the page is whole
    reader.fd = -1;

    // Three pages at once from one address; the fourth is told the host is busy.
    std::vector<std::unique_ptr<SlowReader>> readers;
    for (int i = 0; i < MAX_PAGES_FROM_ONE + 1; ++i) {
        readers.push_back(std::make_unique<SlowReader>(hostport(), 1024));
        readers.back()->write(request);
        peers.push_back(readers.back().get());
        pump(2, 100ms);
    }
    for (int i = 0; i < 10; ++i) {
        pump(1, 100ms);
    }
    for (int i = 0; i < MAX_PAGES_FROM_ONE; ++i) {
        EXPECT_EQ(readers[static_cast<std::size_t>(i)]->got.rfind("HTTP/1.1 200 ", 0), 0U) << i;
    }
    EXPECT_EQ(readers.back()->got.rfind("HTTP/1.1 503 ", 0), 0U)
        << readers.back()->got.substr(0, 40);
    EXPECT_TRUE(readers.back()->ended);
    for (const auto &r : readers) {
        remove(r.get());
    }
}

// A browser that stops reading at some point, but sends what it is told to.
struct Stopped : Browser {
    bool reading = true;
    std::string lastping; // the payload of the last ping it read
    explicit Stopped(std::uint16_t port) : Browser(port) {}
    void step() override {
        if (reading) {
            const int before = pings;
            Browser::step();
            if (pings != before) {
                // The ping's payload: the last control frame of the host's it read.
                const std::size_t at = got.rfind("\x89");
                lastping = got.substr(at + 2, static_cast<std::uint8_t>(got[at + 1]));
            }
            return;
        }
        while (!pending.empty()) {
            const ssize_t n = send(fd, pending.data(), pending.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n <= 0) {
                return;
            }
            pending.erase(0, static_cast<std::size_t>(n));
        }
    }
};

// A watcher that stops reading but sends pongs every second, of its own making (empty) or the echo
// of the last ping it read: only a pong that echoes the host's latest ping counts, so it is
// dropped within SILENCE_WAIT of its last word, as a remote that says nothing is, however much its
// kernel still takes.
TEST_F(Door, AWatcherThatOnlyPongsAndNeverReadsIsDropped) {
    for (const bool echo : {false, true}) {
        Stopped ponger(hostport());
        peers = {&ponger};
        pump();
        ponger.hello(Role::watcher, WATCH);
        for (int i = 0; i < 20 && ponger.pings == 0; ++i) {
            pump(1, 100ms);
        }
        ASSERT_GT(ponger.pings, 0) << "echo " << echo;
        ASSERT_EQ(hostcounts().watchers, 1);
        ponger.reading = false;
        const Clock::time_point stopped = now;
        Clock::time_point dropped{};
        for (int second = 0; second < 30 && dropped == Clock::time_point{}; ++second) {
            ponger.write(frame(0x8A, echo ? ponger.lastping : ""));
            for (int i = 0; i < 10 && dropped == Clock::time_point{}; ++i) {
                pump(1, 100ms);
                if (hostcounts().watchers == 0) {
                    dropped = now;
                }
            }
        }
        ASSERT_NE(dropped, Clock::time_point{}) << "still there after 30 s, echo " << echo;
        EXPECT_LE(dropped - stopped, SILENCE_WAIT + 1s) << "echo " << echo;
        remove(&ponger);
    }
}

// A page of another site's that put this host's address under its own name (DNS rebinding): Host
// and Origin both that name. Neither the page nor the socket is answered, only a short refusal.
TEST_F(Door, ARequestForAnotherSitesNameIsRefused) {
    const std::string evil = "evil.example:" + std::to_string(hostport());
    const std::uint64_t upgrades = doorcounts().upgrades;
    Peer page(hostport());
    Peer socket(hostport());
    peers = {&page, &socket};
    page.write("GET / HTTP/1.1\r\nHost: " + evil + "\r\n\r\n");
    socket.write("GET /tavoline HTTP/1.1\r\nHost: " + evil +
                 "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                 "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
                 "Origin: http://" +
                 evil + "\r\n\r\n");
    pump(10);
    for (const Peer *p : {&page, &socket}) {
        EXPECT_EQ(p->got.rfind("HTTP/1.1 421 ", 0), 0U) << p->got.substr(0, 40);
        EXPECT_EQ(p->got.find("<script"), std::string::npos);
        EXPECT_LT(p->got.size(), 400U);
        EXPECT_TRUE(p->ended);
    }
    EXPECT_EQ(doorcounts().upgrades, upgrades);
}

// Requests a client that is no browser may send, answered at once as HTTP answers them, not after
// the hello's wait nor with the game's bye: lines that end in a bare LF (a 400), a lower-case
// `get` (no method of HTTP's, a 405).
TEST_F(Door, RequestsOfBareLinesOrALowerCaseGetAreAnsweredAtOnce) {
    const struct {
        const char *request;
        const char *answer;
    } cases[] = {
        {"GET / HTTP/1.1\nHost: 127.0.0.1\n\n", "HTTP/1.1 400 "},
        {"get / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "HTTP/1.1 405 "},
    };
    for (const auto &c : cases) {
        Peer client(hostport());
        peers = {&client};
        client.write(c.request);
        pump(5); // 5 ms of the test's clock
        EXPECT_EQ(client.got.rfind(c.answer, 0), 0U) << c.request << client.got.substr(0, 40);
        EXPECT_TRUE(client.ended) << c.request;
        remove(&client);
    }
}

// A client that ends its side of the stream once its request is out (as `nc -N` does) still
// gets the whole page, read slowly; then the connection ends.
TEST_F(Door, AClientThatEndsItsSideAfterTheRequestGetsThePageWhole) {
    std::string big = PAGE + "<!--" + std::string(100 * 1024, 'x') + "-->\n";
    setpage(big);
    SlowReader reader(hostport(), 2048);
    reader.write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    reader.step();
    shutdown(reader.fd, SHUT_WR);
    peers = {&reader};
    for (int wait = 0; wait < 400 && !reader.ended; ++wait) {
        pump(1, 100ms);
    }
    const std::size_t body = reader.got.find("\r\n\r\n");
    ASSERT_NE(body, std::string::npos);
    EXPECT_EQ(reader.got.size() - body - 4, big.size());
    EXPECT_TRUE(reader.ended);
    pump(3);
    EXPECT_EQ(hostcounts().pages, 0) << "its connection ended";
    remove(&reader);
}

} // namespace
} // namespace tavoline::net

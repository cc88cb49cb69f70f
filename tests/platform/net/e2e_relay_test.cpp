// A game through a relay, end to end: Debian's nats-server started by the test on loopback ports
// with a configuration of the test's own; the real program as the host, the guest and the
// watchers, each in a terminal of its own (tmux); a stranger on the relay played by the test; the
// relay killed and started again, and a node of a cluster of three killed.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <regex>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/net/loopback.h"
#include "platform/terminal/e2esupport.h"
#include "platform/terminal/screentexts.h"
#include "platform/terminal/tmuxpane.h"

namespace tavoline::testing {
namespace {

using namespace std::chrono_literals;

bool listening(std::uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    const bool taken = connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    close(fd);
    return taken;
}

bool within(std::chrono::milliseconds deadline, const std::function<bool()> &done) {
    const auto until = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < until) {
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(20ms);
    }
    return done();
}

// One nats-server on loopback ports of its own: the clients' port, a WebSocket listener, and
// (in a cluster) the routes to the other nodes. Killed when it goes out of scope.
class NatsNode {
  public:
    NatsNode(std::uint16_t cluster = 0, std::vector<std::uint16_t> routes = {}, bool tls = false)
        : cluster_(cluster), routes_(std::move(routes)), tls_(tls) {
        char dir[] = "/tmp/tavoline-relay-XXXXXX";
        dir_ = mkdtemp(dir);
        if (tls_) {
            // A certificate of its own for localhost, which the programs are told to trust.
            const std::string made =
                "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost "
                "-addext subjectAltName=DNS:localhost -keyout " +
                dir_ + "/key.pem -out " + dir_ + "/cert.pem >/dev/null 2>&1";
            EXPECT_EQ(std::system(made.c_str()), 0) << "openssl made no certificate";
        }
        start();
    }
    ~NatsNode() {
        stop();
        std::system(("rm -rf " + dir_).c_str());
    }
    NatsNode(const NatsNode &) = delete;
    NatsNode &operator=(const NatsNode &) = delete;

    void start() {
        std::ofstream config(dir_ + "/relay.conf");
        config << "listen: 127.0.0.1:" << port << "\n"
               << "max_payload: 8192\n"
               << "websocket { listen: \"127.0.0.1:" << wsport << "\"\n no_tls: true }\n";
        if (tls_) {
            config << "tls { cert_file: \"" << dir_ << "/cert.pem\"\n key_file: \"" << dir_
                   << "/key.pem\" }\n";
        }
        if (cluster_ != 0) {
            config << "cluster { name: tavoline\n listen: 127.0.0.1:" << cluster_ << "\n routes: [";
            for (const std::uint16_t r : routes_) {
                config << "\n  nats-route://127.0.0.1:" << r;
            }
            config << "\n ] }\n";
        }
        config.close();
        pid_ = fork();
        if (pid_ == 0) {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
            const std::string file = dir_ + "/relay.conf";
            execl(TAVOLINE_NATS_SERVER, TAVOLINE_NATS_SERVER, "-c", file.c_str(),
                  static_cast<char *>(nullptr));
            _exit(127);
        }
        EXPECT_TRUE(within(10s, [&] { return listening(port); })) << "nats-server did not start";
    }
    void stop() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }
    std::string url() const {
        return tls_ ? "tls://localhost:" + std::to_string(port)
                    : "nats://127.0.0.1:" + std::to_string(port);
    }
    std::string certificate() const { return dir_ + "/cert.pem"; }

    const std::uint16_t port = freeport();
    const std::uint16_t wsport = freeport();

  private:
    std::uint16_t cluster_;
    std::vector<std::uint16_t> routes_;
    bool tls_;
    std::string dir_;
    pid_t pid_ = -1;
};

const std::string CODE = "([0-9A-Z]{4}-[0-9A-Z]{4}-[0-9A-Z]{4}-[0-9A-Z]{4})";

// The host through the relay, with the codes read from its title.
struct RelayHost {
    std::string relay;
    std::unique_ptr<TmuxPane> pane;
    std::string joincode;
    std::string watchcode;

    std::string environment;

    explicit RelayHost(const std::string &url, const std::string &env = "SDL_AUDIODRIVER=dummy")
        : relay(url), environment(env) {
        pane = std::make_unique<TmuxPane>("--mute --host --relay " + url, 80, 25, environment);
        const std::regex join("tavoline --join --relay [a-z]+://[0-9a-z.:]+ --code " + CODE);
        const std::regex watch("tavoline --watch --relay [a-z]+://[0-9a-z.:]+ --code " + CODE);
        pane->waitfor([&](const Screen &s) {
            std::smatch m;
            std::string rows;
            for (int r = 18; r < 25; ++r) {
                rows += TmuxPane::cells(s, 0, r, 80) + "\n";
            }
            if (std::regex_search(rows, m, join)) {
                joincode = m[1];
            }
            if (std::regex_search(rows, m, watch)) {
                watchcode = m[1];
            }
            return !joincode.empty() && !watchcode.empty();
        });
    }
    std::unique_ptr<TmuxPane> join(const std::string &url = "") const {
        return std::make_unique<TmuxPane>("--mute --join --relay " + (url.empty() ? relay : url) +
                                              " --code " + joincode,
                                          80, 25, environment);
    }
    std::unique_ptr<TmuxPane> watch(const std::string &url = "") const {
        return std::make_unique<TmuxPane>("--mute --watch --relay " + (url.empty() ? relay : url) +
                                              " --code " + watchcode,
                                          80, 25, environment);
    }
    // The host's screen as its remotes are sent it: the join code masked.
    Screen masked() const {
        Screen s = pane->screen();
        const std::u32string code(joincode.begin(), joincode.end());
        std::u32string stars = code;
        for (char32_t &c : stars) {
            c = c == U'-' ? c : U'*';
        }
        for (std::u32string &row : s) {
            for (std::size_t at = row.find(code); at != std::u32string::npos; at = row.find(code)) {
                row.replace(at, code.size(), stars);
            }
        }
        return s;
    }
};

bool sameashost(const RelayHost &host, const TmuxPane &remote,
                std::chrono::milliseconds wait = 20s) {
    Screen shown = host.masked();
    return remote.waitfor(
        [&](const Screen &s) {
            if (s == shown) {
                return true;
            }
            shown = host.masked(); // the host's screen may still be moving
            return false;
        },
        wait);
}

void startgame(const RelayHost &host) {
    ASSERT_TRUE(host.pane->waitfortext(25, 3, TITLE));
    host.pane->sendkeys("x");
    ASSERT_TRUE(host.pane->waitfortext(27, 12, STARTBOX));
    host.pane->sendkeys("Space");
    ASSERT_TRUE(host.pane->waitfortext(0, 0, STATUS_TWO));
}

// Presses the guest's P until the host pauses for it, the host's boxes answered meanwhile: a key
// sent while the guest's link is being made again may be lost with the relay.
bool guestpauses(const RelayHost &host, const TmuxPane &guest, std::chrono::milliseconds wait) {
    auto next = std::chrono::steady_clock::now();
    return host.pane->waitfor(
        [&](const Screen &s) {
            const std::string box = TmuxPane::cells(s, 27, 12, 25);
            if (box == PAUSEBOX) {
                return true;
            }
            if (box.find("Push Space") != std::string::npos ||
                box.find("dies") != std::string::npos) {
                host.pane->sendkeys("Space");
            } else if (std::chrono::steady_clock::now() >= next) {
                guest.sendkeys("p");
                next = std::chrono::steady_clock::now() + 700ms;
            }
            return false;
        },
        wait);
}

// A client of the relay's own, speaking NATS by hand: the stranger.
class Stranger {
  public:
    explicit Stranger(std::uint16_t port) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        EXPECT_EQ(connect(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
        send("CONNECT {\"verbose\":false,\"pedantic\":false}\r\nSUB > 1\r\nPING\r\n");
    }
    ~Stranger() { close(fd_); }
    void send(const std::string &bytes) {
        std::size_t at = 0;
        while (at < bytes.size()) {
            const ssize_t n = ::send(fd_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
            if (n <= 0) {
                return;
            }
            at += static_cast<std::size_t>(n);
        }
    }
    // Everything the relay delivers for `wait`: each MSG's subject and payload.
    void record(std::chrono::milliseconds wait) {
        const auto until = std::chrono::steady_clock::now() + wait;
        char buffer[65536];
        while (std::chrono::steady_clock::now() < until) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) {
                continue;
            }
            const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) {
                return;
            }
            raw_.append(buffer, static_cast<std::size_t>(n));
        }
        parse();
    }
    std::vector<std::pair<std::string, std::string>> messages;

  private:
    void parse() {
        std::size_t at = 0;
        for (;;) {
            const std::size_t end = raw_.find("\r\n", at);
            if (end == std::string::npos) {
                break;
            }
            const std::string line = raw_.substr(at, end - at);
            if (line.rfind("MSG ", 0) != 0) {
                if (line == "PING") {
                    send("PONG\r\n");
                }
                at = end + 2;
                continue;
            }
            char subject[256] = {};
            unsigned sid = 0;
            std::size_t length = 0;
            if (std::sscanf(line.c_str(), "MSG %255s %u %zu", subject, &sid, &length) != 3 ||
                raw_.size() < end + 2 + length + 2) {
                break;
            }
            messages.emplace_back(subject, raw_.substr(end + 2, length));
            at = end + 2 + length + 2;
        }
        raw_.erase(0, at);
    }
    int fd_ = -1;
    std::string raw_;
};

std::string pub(const std::string &subject, const std::string &payload) {
    return "PUB " + subject + " " + std::to_string(payload.size()) + "\r\n" + payload + "\r\n";
}

// At the title and at the guest's pause box, every remote shows the host's screen, colours and
// all (the join code masked); the guest's arrow turns Ruva and its P pauses the host's game.
TEST(Relay, EveryRemoteSeesTheHostsScreenThroughTheRelay) {
    const NatsNode relay;
    const RelayHost host(relay.url());
    const auto guest = host.join();
    const auto watcher1 = host.watch();
    const auto watcher2 = host.watch();
    for (const TmuxPane *remote : {guest.get(), watcher1.get(), watcher2.get()}) {
        ASSERT_TRUE(remote->waitfortext(25, 3, TITLE)) << remote->stderrtext();
        EXPECT_TRUE(sameashost(host, *remote)) << "a remote's title differs from the host's";
        EXPECT_EQ(remote->cells(0, 23, 80).find(host.joincode), std::string::npos);
    }
    ASSERT_NO_FATAL_FAILURE(startgame(host));
    guest->sendkeys("Up");
    ASSERT_TRUE(host.pane->waitfor(ruvaturned, 5s)) << "Ruva does not turn";
    guest->sendkeys("p");
    ASSERT_TRUE(host.pane->waitfortext(27, 12, PAUSEBOX)) << "the guest's P did not pause";
    for (const TmuxPane *remote : {guest.get(), watcher1.get(), watcher2.get()}) {
        EXPECT_TRUE(sameashost(host, *remote)) << "a remote's screen differs from the host's";
        EXPECT_EQ(remote->styledscreen(), host.pane->styledscreen()) << "the colours differ";
    }
    // The host quits: every remote is told so, and ends with the line on leaving.
    auto next = std::chrono::steady_clock::now();
    ASSERT_TRUE(host.pane->waitfor([&](const Screen &s) {
        const std::string box = TmuxPane::cells(s, 27, 12, 25);
        if (box == QUITBOX) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= next) {
            const bool boxed = box == PAUSEBOX || box.find("dies") != std::string::npos;
            host.pane->sendkeys(boxed ? "Space" : "Escape");
            next = std::chrono::steady_clock::now() + 500ms;
        }
        return false;
    }));
    host.pane->sendkeys("y");
    EXPECT_EQ(host.pane->waitforexit(), 0);
    // On leaving, the host prints what each remote needs: the command lines, the page's links.
    const std::string watchline =
        "tavoline --watch --relay " + host.relay + " --code " + host.watchcode;
    const std::string watchlink = "tavoline.html#relay=wss://127.0.0.1&watch=" + host.watchcode;
    EXPECT_TRUE(host.pane->waitfor([&](const Screen &s) {
        bool line = false;
        bool link = false;
        for (const std::u32string &row : s) {
            const std::string text = TmuxPane::cells({row}, 0, 0, 80);
            line = line || text.rfind(watchline, 0) == 0;
            link = link || text.rfind(watchlink, 0) == 0;
        }
        return line && link;
    })) << "the host's lines on leaving";
    for (const TmuxPane *remote : {guest.get(), watcher1.get()}) {
        EXPECT_EQ(remote->waitforexit(), 0) << remote->stderrtext();
        EXPECT_TRUE(remote->waitfor([](const Screen &s) {
            for (const std::u32string &row : s) {
                if (row.find(U"tavoline: the host quit") != std::u32string::npos) {
                    return true;
                }
            }
            return false;
        }));
    }
}

// A stranger on the relay, subscribed to everything: it reads no code and none of the screen's
// text; its replays, forgeries and floods on every subject it saw change nothing, and the guest
// still steers.
TEST(Relay, AStrangerOnTheRelayReadsAndChangesNothing) {
    const NatsNode relay;
    Stranger stranger(relay.port);
    const RelayHost host(relay.url());
    const auto guest = host.join();
    const auto watcher = host.watch();
    ASSERT_TRUE(sameashost(host, *guest)) << guest->stderrtext();
    ASSERT_TRUE(sameashost(host, *watcher)) << watcher->stderrtext();
    ASSERT_NO_FATAL_FAILURE(startgame(host));
    guest->sendkeys("Up");
    stranger.record(3s);
    ASSERT_FALSE(stranger.messages.empty());
    std::vector<std::string> subjects;
    for (const auto &[subject, payload] : stranger.messages) {
        for (const std::string &secret : {host.joincode, host.watchcode, std::string("Lives"),
                                          std::string("RUVA"), std::string("Level")}) {
            std::string plain = secret;
            std::erase(plain, '-');
            EXPECT_EQ(payload.find(secret), std::string::npos) << secret << " on " << subject;
            EXPECT_EQ(payload.find(plain), std::string::npos) << secret << " on " << subject;
            EXPECT_EQ(subject.find(plain.substr(0, 8)), std::string::npos);
        }
        if (std::find(subjects.begin(), subjects.end(), subject) == subjects.end()) {
            subjects.push_back(subject);
        }
    }
    EXPECT_GE(subjects.size(), 3U) << "the stream, the guest's and the watchers' subjects";
    // Everything replayed, each message changed a little, random payloads, and a flood.
    std::mt19937 random(7);
    std::string attack;
    for (const auto &[subject, payload] : stranger.messages) {
        attack += pub(subject, payload);
        std::string changed = payload;
        changed[changed.size() / 2] = static_cast<char>(changed[changed.size() / 2] ^ 1);
        attack += pub(subject, changed);
        // Its sender's, newer than anything yet: a forgery that only the tag can tell.
        std::string newer = payload;
        if (newer.size() > 17) {
            newer[9] = static_cast<char>(newer[9] ^ 0x10);
            attack += pub(subject, newer);
        }
    }
    for (const std::string &subject : subjects) {
        for (int i = 0; i < 500; ++i) {
            std::string junk(static_cast<std::size_t>(random() % 200), '\0');
            for (char &c : junk) {
                c = static_cast<char>(random());
            }
            if (!junk.empty() && i % 2 == 0) {
                junk[0] = 1; // a seal's version: a forgery that reaches the tag
            }
            attack += pub(subject, junk);
        }
    }
    stranger.send(attack);
    stranger.record(1s);
    // The game goes on as the host plays it: the guest's P pauses it, every screen is the host's.
    ASSERT_TRUE(guestpauses(host, *guest, 20s)) << "the guest no longer steers";
    EXPECT_TRUE(sameashost(host, *guest));
    EXPECT_TRUE(sameashost(host, *watcher));
    EXPECT_EQ(guest->cells(27, 12, 25), PAUSEBOX);
}

// The relay killed mid-game and started again: the host plays on, the remotes come back at the
// next picture, and the guest still steers.
TEST(Relay, TheRelayRestartedMidGameEndsNobodysGame) {
    NatsNode relay;
    const RelayHost host(relay.url());
    const auto guest = host.join();
    const auto watcher = host.watch();
    ASSERT_TRUE(sameashost(host, *guest)) << guest->stderrtext();
    ASSERT_TRUE(sameashost(host, *watcher)) << watcher->stderrtext();
    ASSERT_NO_FATAL_FAILURE(startgame(host));
    relay.stop();
    // The host's game goes on meanwhile: its status line changes (Diroz runs, and dies).
    const std::string before = host.pane->cells(0, 0, 80) + host.pane->cells(0, 12, 80);
    EXPECT_TRUE(host.pane->waitfor(
        [&](const Screen &s) {
            return TmuxPane::cells(s, 0, 0, 80) + TmuxPane::cells(s, 0, 12, 80) != before;
        },
        5s));
    relay.start();
    ASSERT_TRUE(guestpauses(host, *guest, 30s)) << "the guest no longer steers";
    EXPECT_TRUE(sameashost(host, *guest, 15s)) << guest->stderrtext();
    EXPECT_TRUE(sameashost(host, *watcher, 15s)) << watcher->stderrtext();
}

// A cluster of three: the remotes on node 2, which is killed; they move to another node (the
// relay's INFO named them) and come back.
TEST(Relay, ANodeOfAClusterKilledEndsNobodysGame) {
    const std::uint16_t routes[3] = {freeport(), freeport(), freeport()};
    const NatsNode node1(routes[0], {routes[1], routes[2]});
    NatsNode node2(routes[1], {routes[0], routes[2]});
    const NatsNode node3(routes[2], {routes[0], routes[1]});
    const RelayHost host(node1.url());
    // The cluster's routes are made: a remote on node 2 hears the host on node 1.
    const auto guest = host.join(node2.url());
    const auto watcher = host.watch(node2.url());
    ASSERT_TRUE(sameashost(host, *guest, 20s)) << guest->stderrtext();
    ASSERT_TRUE(sameashost(host, *watcher, 20s)) << watcher->stderrtext();
    ASSERT_NO_FATAL_FAILURE(startgame(host));
    node2.stop();
    ASSERT_TRUE(guestpauses(host, *guest, 30s)) << "the guest no longer steers";
    EXPECT_TRUE(sameashost(host, *guest, 15s)) << guest->stderrtext();
    EXPECT_TRUE(sameashost(host, *watcher, 15s)) << watcher->stderrtext();
}

// The guest leaves by Esc and Y as on a direct host, and its seat is free for the next, who the
// host's F9 then sends away: each ends with its line and status 0, the second's old code no more
// use to it.
TEST(Relay, TheGuestLeavesAndTheNextIsSentAway) {
    const NatsNode relay;
    const RelayHost host(relay.url());
    const auto guest = host.join();
    ASSERT_TRUE(sameashost(host, *guest)) << guest->stderrtext();
    guest->sendkeys("Escape");
    ASSERT_TRUE(guest->waitfortext(27, 12, "      Leave (Y/N)?        "));
    guest->sendkeys("y");
    EXPECT_EQ(guest->waitforexit(), 0) << guest->stderrtext();
    const auto next = host.join();
    ASSERT_TRUE(sameashost(host, *next)) << "the freed seat is not taken: " << next->stderrtext();
    ASSERT_NO_FATAL_FAILURE(startgame(host));
    ASSERT_TRUE(guestpauses(host, *next, 20s)) << "the next guest does not steer";
    host.pane->sendkeys("F9");
    EXPECT_EQ(next->waitforexit(), 0) << next->stderrtext();
    EXPECT_TRUE(next->waitfor([](const Screen &s) {
        for (const std::u32string &row : s) {
            if (row.find(U"tavoline: the host sent the guest away") != std::u32string::npos) {
                return true;
            }
        }
        return false;
    }));
    const TmuxPane again("--mute --join --relay " + relay.url() + " --code " + host.joincode);
    EXPECT_EQ(again.waitforexit(20s), 1) << "the old join code still takes the seat";
}

// A wrong code: nobody answers on its subjects, and the remote says so in one line.
TEST(Relay, AWrongCodeIsToldAfterTheWait) {
    const NatsNode relay;
    const RelayHost host(relay.url());
    const TmuxPane guest("--mute --join --relay " + relay.url() + " --code 0000-0000-0000-0000");
    EXPECT_EQ(guest.waitforexit(20s), 1);
    EXPECT_EQ(guest.stderrtext(), "tavoline: no answer from the game at " + relay.url() +
                                      " (a wrong code, or the host has gone)");
    EXPECT_EQ(guest.sttyafter(), guest.sttybefore());
}

// Through TLS: the relay's certificate trusted (TAVOLINE_RELAY_CA), the game as in the clear; a
// remote that does not trust it is told so in one line.
TEST(Relay, ThroughTlsAsInTheClear) {
    const NatsNode relay(0, {}, true);
    const RelayHost host(relay.url(),
                         "SDL_AUDIODRIVER=dummy TAVOLINE_RELAY_CA=" + relay.certificate());
    ASSERT_FALSE(host.watchcode.empty()) << host.pane->stderrtext();
    const auto watcher = host.watch();
    EXPECT_TRUE(sameashost(host, *watcher)) << watcher->stderrtext();
    const TmuxPane untrusting("--mute --watch --relay " + relay.url() + " --code " +
                              host.watchcode);
    EXPECT_EQ(untrusting.waitforexit(), 1);
    EXPECT_EQ(untrusting.stderrtext(), "tavoline: cannot reach the relay " + relay.url() +
                                           ": its certificate is not trusted here, or names "
                                           "another host");
    const TmuxPane plain("--mute --watch --relay nats://127.0.0.1:" + std::to_string(relay.port) +
                         " --code " + host.watchcode);
    EXPECT_EQ(plain.waitforexit(), 1);
    EXPECT_NE(plain.stderrtext().find("the relay takes only TLS"), std::string::npos)
        << plain.stderrtext();
}

} // namespace
} // namespace tavoline::testing

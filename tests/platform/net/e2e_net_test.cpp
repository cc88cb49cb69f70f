// The game over the network, end to end over loopback: the real program as the host, the guest
// and the watchers, each in a terminal of its own (tmux).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <netinet/in.h>
#include <regex>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/net/code.h"
#include "platform/net/loopback.h"
#include "platform/net/protocol.h"
#include "platform/terminal/e2esupport.h"
#include "platform/terminal/screentexts.h"
#include "platform/terminal/tmuxpane.h"
#include "support/audionotes.h"

namespace tavoline::testing {
namespace {

using namespace std::chrono_literals;

const std::string LEAVEBOX = "      Leave (Y/N)?        ";

// Whether something listens on the loopback port: a connection to it is taken.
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

// The established connections whose local port is `port` (the host's end of each remote's).
int established(std::uint16_t port) {
    int n = 0;
    for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::istringstream words(line);
            std::string slot, local, remote, state;
            words >> slot >> local >> remote >> state;
            const std::size_t colon = local.rfind(':');
            if (colon != std::string::npos && state == "01" &&
                std::stoul(local.substr(colon + 1), nullptr, 16) == port) {
                ++n;
            }
        }
    }
    return n;
}

// The host in its pane, with the codes read from the command lines on its title screen.
struct Host {
    std::uint16_t port = freeport();
    std::unique_ptr<TmuxPane> pane;
    std::string joincode;
    std::string watchcode;

    explicit Host(const std::string &more = "") {
        pane = std::make_unique<TmuxPane>("--mute --host 127.0.0.1:" + std::to_string(port) + " " +
                                          more);
        const std::regex join("tavoline --join 127\\.0\\.0\\.1:[0-9]+ --code ([0-9A-Z-]{11})");
        const std::regex watch("tavoline --watch 127\\.0\\.0\\.1:[0-9]+ --code ([0-9A-Z-]{11})");
        pane->waitfor([&](const Screen &s) {
            std::smatch m;
            const std::string rows = TmuxPane::cells(s, 0, 23, 80) + TmuxPane::cells(s, 0, 24, 80);
            if (std::regex_search(rows, m, join)) {
                joincode = m[1];
            }
            if (std::regex_search(rows, m, watch)) {
                watchcode = m[1];
            }
            return !joincode.empty() && !watchcode.empty();
        });
    }
    std::string address() const { return "127.0.0.1:" + std::to_string(port); }
    std::unique_ptr<TmuxPane> join(const std::string &code = "") const {
        return std::make_unique<TmuxPane>("--mute --join " + address() + " --code " +
                                          (code.empty() ? joincode : code));
    }
    std::unique_ptr<TmuxPane> watch() const {
        return std::make_unique<TmuxPane>("--mute --watch " + address() + " --code " + watchcode);
    }
};

bool showstitle(const TmuxPane &pane) {
    return pane.waitfortext(25, 3, TITLE);
}

// Ruva's score on the status line, as the host shows it.
long ruvascore(const Screen &s) {
    const std::string field = TmuxPane::cells(s, 0, 0, 11);
    char *end = nullptr;
    const long score = std::strtol(field.c_str(), &end, 10);
    return end == field.c_str() ? 0 : score;
}

bool boxgone(const TmuxPane &pane, const std::string &box) {
    return pane.waitfor([&](const Screen &s) { return TmuxPane::cells(s, 27, 12, 25) != box; });
}

// The host starts its game: a key at the title, Space at the level's box, the status line.
void startgame(const Host &host) {
    ASSERT_TRUE(showstitle(*host.pane));
    host.pane->sendkeys("x");
    ASSERT_TRUE(host.pane->waitfortext(27, 12, STARTBOX));
    host.pane->sendkeys("Space");
    ASSERT_TRUE(host.pane->waitfortext(0, 0, STATUS_TWO));
}

// The guest in the seat, the game started and paused by the guest's P before Ruva reaches the
// wall.
void startpausedbyguest(const Host &host, const TmuxPane &guest) {
    ASSERT_TRUE(showstitle(guest)) << "the guest shows no title: " << guest.stderrtext();
    ASSERT_NO_FATAL_FAILURE(startgame(host));
    guest.sendkeys("p");
    ASSERT_TRUE(host.pane->waitfortext(27, 12, PAUSEBOX)) << "the guest's P did not pause";
}

// The guest leaves by Esc and Y; the question is the guest's alone.
void guestleaves(const Host &host, const TmuxPane &guest) {
    guest.sendkeys("Escape");
    ASSERT_TRUE(guest.waitfortext(27, 12, LEAVEBOX));
    EXPECT_NE(host.pane->cells(27, 12, 25), LEAVEBOX) << "the question is the guest's alone";
    guest.sendkeys("y");
    EXPECT_EQ(guest.waitforexit(), 0) << guest.stderrtext();
}

// The line a remote leaves on its terminal's screen, once it has ended.
bool leftline(const TmuxPane &pane, const std::string &line) {
    return pane.waitfor(
        [&](const Screen &s) {
            for (int r = 0; r < static_cast<int>(s.size()); ++r) {
                if (TmuxPane::cells(s, 0, r, static_cast<int>(line.size())) == line) {
                    return true;
                }
            }
            return false;
        },
        5s);
}

TEST(Network, TheGuestsArrowTurnsRuva) {
    const Host host;
    const auto guest = host.join();
    ASSERT_TRUE(showstitle(*guest)) << "the guest shows no title: " << guest->stderrtext();
    ASSERT_NO_FATAL_FAILURE(startgame(host));
    guest->sendkeys("Up");
    EXPECT_TRUE(host.pane->waitfor(ruvaturned, 5s)) << "Ruva does not turn";
}

TEST(Network, TheGuestsPPausesTheGame) {
    const Host host;
    const auto guest = host.join();
    ASSERT_NO_FATAL_FAILURE(startpausedbyguest(host, *guest));
    EXPECT_TRUE(guest->waitfortext(27, 12, PAUSEBOX));
}

// Standing still, every screen is the host's, Ruva's turn, the colours and the status line
// included.
TEST(Network, EveryRemoteSeesTheHostsScreen) {
    const Host host;
    const auto guest = host.join();
    const auto watcher1 = host.watch();
    const auto watcher2 = host.watch();
    for (const TmuxPane *remote : {guest.get(), watcher1.get(), watcher2.get()}) {
        ASSERT_TRUE(showstitle(*remote)) << "a remote shows no title: " << remote->stderrtext();
    }
    ASSERT_TRUE(host.pane->waitfor([&](const Screen &) { return established(host.port) == 3; }));
    ASSERT_NO_FATAL_FAILURE(startgame(host));
    guest->sendkeys("Up");
    ASSERT_TRUE(host.pane->waitfor(ruvaturned, 5s)) << "Ruva does not turn";
    guest->sendkeys("p");
    ASSERT_TRUE(host.pane->waitfortext(27, 12, PAUSEBOX)) << "the guest's P did not pause";
    const Screen shown = host.pane->screen();
    for (const TmuxPane *remote : {guest.get(), watcher1.get(), watcher2.get()}) {
        EXPECT_TRUE(remote->waitfor([&](const Screen &s) { return s == shown; }, 5s))
            << "a remote's screen differs from the host's";
        EXPECT_EQ(remote->cells(0, 0, 80), host.pane->cells(0, 0, 80));
        EXPECT_EQ(remote->styledscreen(), host.pane->styledscreen()) << "the colours differ";
    }
}

TEST(Network, TheGuestLeavesByEscAndYWithItsTerminalGivenBack) {
    const Host host;
    const auto guest = host.join();
    ASSERT_NO_FATAL_FAILURE(startpausedbyguest(host, *guest));
    ASSERT_NO_FATAL_FAILURE(guestleaves(host, *guest));
    EXPECT_EQ(host.pane->cells(27, 12, 25), PAUSEBOX) << "the host's game is as it was";
    expectgivenback(*guest);
    EXPECT_TRUE(leftline(*guest, "tavoline: left the game"));
}

// With no guest at all the computer steers Ruva from the start: it turns before the wall. The
// host's Diroz runs into its wall meanwhile, and the host answers the boxes.
TEST(Network, WithNoGuestTheComputerSteersRuva) {
    const Host host;
    ASSERT_NO_FATAL_FAILURE(startgame(host));
    EXPECT_TRUE(host.pane->waitfor([&](const Screen &s) {
        if (TmuxPane::cells(s, 27, 12, 25).find("dies") != std::string::npos) {
            host.pane->sendkeys("Space");
        }
        return ruvaturned(s);
    })) << "Ruva does not turn: "
        << host.pane->cells(0, 0, 80);
    // The computer's Ruva is left out of the host's best, and the host's line says so.
    host.pane->sendkeys("Escape");
    ASSERT_TRUE(host.pane->waitfortext(27, 12, QUITBOX));
    host.pane->sendkeys("y");
    EXPECT_EQ(host.pane->waitforexit(), 0) << host.pane->stderrtext();
    EXPECT_TRUE(host.pane->waitfor(
        [](const Screen &s) {
            std::string text;
            for (int r = 0; r < static_cast<int>(s.size()); ++r) {
                text += TmuxPane::cells(s, 0, r, 80);
            }
            return std::regex_search(text, std::regex("Diroz: level 1, -?[0-9]+ points; Ruva: "
                                                      "level 1, -?[0-9]+ points \\(watched, not "
                                                      "counted\\)\\. Best so far: "));
        },
        3s))
        << "the host's line does not leave Ruva out";
}

// Once the guest has left, the computer takes Ruva: it eats a digit, which a Ruva that only dies
// never does (each death takes 1000 points). The host's Diroz is kept going meanwhile.
TEST(Network, TheComputerTakesRuvaWhenTheGuestLeaves) {
    const Host host;
    const auto guest = host.join();
    ASSERT_NO_FATAL_FAILURE(startpausedbyguest(host, *guest));
    ASSERT_NO_FATAL_FAILURE(guestleaves(host, *guest));
    host.pane->sendkeys("Space");
    KeepGoing goon(*host.pane);
    long last = ruvascore(host.pane->screen());
    const bool ate = host.pane->waitfor(
        [&](const Screen &s) {
            goon(s);
            const long score = ruvascore(s);
            const bool up = score > last;
            last = score;
            return up;
        },
        40s);
    EXPECT_TRUE(ate) << "the computer does not steer Ruva after the guest left: "
                     << host.pane->cells(0, 0, 80);
}

// A new guest takes the freed seat: its P pauses the game again. The P goes again after each box
// the host answers (a key at a box is dropped), until the game pauses; only the guest presses P.
TEST(Network, ANewGuestTakesTheSeat) {
    const Host host;
    const auto guest = host.join();
    ASSERT_NO_FATAL_FAILURE(startpausedbyguest(host, *guest));
    ASSERT_NO_FATAL_FAILURE(guestleaves(host, *guest));
    host.pane->sendkeys("Space");
    ASSERT_TRUE(boxgone(*host.pane, PAUSEBOX));
    const auto next = host.join();
    ASSERT_TRUE(next->waitfor([](const Screen &s) { return TmuxPane::cells(s, 0, 0, 1) != ""; }));
    ASSERT_TRUE(host.pane->waitfor([&](const Screen &) { return established(host.port) == 1; }));
    bool pressed = false;
    const bool paused = host.pane->waitfor(
        [&](const Screen &s) {
            const std::string box = TmuxPane::cells(s, 27, 12, 25);
            if (box == PAUSEBOX) {
                return true;
            }
            if (box.find("Push Space") != std::string::npos ||
                box.find("dies") != std::string::npos) {
                host.pane->sendkeys("Space");
                pressed = false;
            } else if (!pressed) {
                next->sendkeys("p");
                pressed = true;
            }
            return false;
        },
        30s);
    EXPECT_TRUE(paused) << "the new guest's key does not reach";
}

TEST(Network, AWrongCodeIsRefusedWithOneLine) {
    const Host host;
    const auto guest = host.join("00000-00000");
    EXPECT_EQ(guest->waitforexit(), 1);
    EXPECT_EQ(guest->stderrtext(), "tavoline: the code was wrong");
    EXPECT_EQ(guest->sttyafter(), guest->sttybefore());
    EXPECT_TRUE(showstitle(*host.pane)) << "the host goes on";
}

// Another version of the protocol, played by the test: as a host that answers with another
// version, and as a remote that greets the real host with one.
TEST(Network, AnotherVersionIsRefusedWithOneLine) {
    int port = 0;
    const int listener = testing::listenonloopback(port);
    ASSERT_GE(listener, 0);
    const TmuxPane remote("--mute --join 127.0.0.1:" + std::to_string(port) +
                          " --code 7KQ2M-9XH4C");
    const int fd = accept(listener, nullptr, nullptr);
    ASSERT_GE(fd, 0);
    char hello[64];
    ASSERT_GT(recv(fd, hello, sizeof hello, 0), 0);
    std::string welcome = {0x02, 0, 11, 't', 'a', 'v', 'o', 'l', 'i', 'n', 'e', 0, 99, 1};
    send(fd, welcome.data(), welcome.size(), MSG_NOSIGNAL);
    EXPECT_EQ(remote.waitforexit(), 1);
    EXPECT_EQ(remote.stderrtext(), "tavoline: the versions differ: the host speaks version 99 of "
                                   "the protocol, this tavoline version " +
                                       std::to_string(tavoline::net::PROTOCOL_VERSION));
    close(fd);
    close(listener);

    const Host host;
    const int client = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in h{};
    h.sin_family = AF_INET;
    h.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    h.sin_port = htons(host.port);
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr *>(&h), sizeof h), 0);
    std::string hello2;
    net::Code code;
    ASSERT_TRUE(net::parsecode(host.joincode, code));
    net::writehello(hello2, net::Role::guest, code.chars, 99);
    send(client, hello2.data(), hello2.size(), MSG_NOSIGNAL);
    char bye[16];
    timeval wait{5, 0};
    setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    ASSERT_EQ(recv(client, bye, sizeof bye, MSG_WAITALL), 4);
    EXPECT_EQ(std::string(bye, 4), std::string({0x1F, 0, 1, 3}));
    close(client);
}

// Ctrl+C ends a remote at once, as it ends the game, and it still says why in its line.
TEST(Network, CtrlCEndsAWatcherWithItsLine) {
    const Host host;
    const auto watcher = host.watch();
    ASSERT_TRUE(showstitle(*watcher));
    watcher->sendkeys("C-c");
    EXPECT_EQ(watcher->waitforexit(), 128 + SIGINT);
    expectgivenback(*watcher);
    EXPECT_TRUE(leftline(*watcher, "tavoline: left the game"));
    EXPECT_TRUE(showstitle(*host.pane)) << "the host goes on";
}

TEST(Network, SigtermOfTheHostEndsEveryRemoteWithItsLine) {
    const Host host;
    const auto guest = host.join();
    const auto watcher = host.watch();
    ASSERT_TRUE(showstitle(*guest));
    ASSERT_TRUE(showstitle(*watcher));
    host.pane->signal(SIGTERM);
    EXPECT_EQ(host.pane->waitforexit(), 128 + SIGTERM);
    for (const TmuxPane *remote : {guest.get(), watcher.get()}) {
        EXPECT_EQ(remote->waitforexit(), 0) << remote->stderrtext();
        expectgivenback(*remote);
        EXPECT_TRUE(leftline(*remote, "tavoline: the host quit"));
    }
}

// A watcher stopped (SIGSTOP) at the title or in play: it sends no more alives, and is dropped
// while the host goes on and the other watcher with it. In play the host sends only a few cells
// a move, which the stopped watcher's kernel would go on taking for minutes: its silence, not
// its buffers, tells the host. The host's Diroz is steered round a square meanwhile, a right
// turn a second, and its deaths are answered, so that the game never stands still.
void expectstoppedwatcherdropped(bool inplay) {
    const Host host;
    const auto stopped = host.watch();
    const auto watcher = host.watch();
    ASSERT_TRUE(showstitle(*stopped));
    ASSERT_TRUE(showstitle(*watcher));
    ASSERT_TRUE(host.pane->waitfor([&](const Screen &) { return established(host.port) == 2; }));
    if (inplay) {
        host.pane->sendkeys("x");
        ASSERT_TRUE(host.pane->waitfortext(27, 12, STARTBOX));
        host.pane->sendkeys("Space");
        ASSERT_TRUE(host.pane->waitfortext(0, 0, STATUS_TWO));
    }
    KeepGoing keepgoing(*host.pane);
    const auto goon = [&](const Screen &s) {
        if (inplay) {
            keepgoing(s);
        }
    };
    stopped->signal(SIGSTOP);
    EXPECT_TRUE(host.pane->waitfor(
        [&](const Screen &s) {
            goon(s);
            return established(host.port) == 1;
        },
        60s))
        << "the stopped watcher is still connected";
    const Screen before = host.pane->screen();
    EXPECT_TRUE(host.pane->waitfor(
        [&](const Screen &s) {
            goon(s);
            return s != before;
        },
        3s))
        << "the host's game stands still";
    const Screen watched = watcher->screen();
    EXPECT_TRUE(watcher->waitfor([&](const Screen &s) { return s != watched; }, 3s))
        << "the other watcher is held up";
    EXPECT_EQ(established(host.port), 1) << "the other watcher was dropped too";
    stopped->signal(SIGCONT);
    EXPECT_EQ(stopped->waitforexit(), 1);
    expectgivenback(*stopped);
    EXPECT_NE(stopped->stderrtext().find("tavoline: the connection was lost"), std::string::npos)
        << stopped->stderrtext();
}

TEST(Network, AWatcherThatStopsReadingIsDroppedWhileTheHostGoesOn) {
    expectstoppedwatcherdropped(false);
}

TEST(Network, AWatcherStoppedInPlayIsDroppedWhileTheGameGoesOn) {
    expectstoppedwatcherdropped(true);
}

// Ruva's keys read from the machine so far in a recording being written: 'w' 'a' 's' 'd'.
std::size_t ruvakeys(const std::string &recording) {
    std::ifstream in(recording);
    std::stringstream text;
    text << in.rdbuf();
    const std::string all = text.str();
    const std::regex key("\nkey [0-9]+ (119|97|115|100)(?= |\n)");
    return static_cast<std::size_t>(
        std::distance(std::sregex_iterator(all.begin(), all.end(), key), std::sregex_iterator()));
}

// A hosted game recorded on the host plays back to the same screen: the guest's keys and the
// computer's, once the guest has left, are in the recording as keys at their reads.
TEST(Network, AHostedGameRecordedPlaysBackToTheSameScreen) {
    char dirtemplate[] = "/tmp/tavoline-netrec-XXXXXX";
    ASSERT_NE(mkdtemp(dirtemplate), nullptr);
    const std::string recording = std::string(dirtemplate) + "/game.rec";
    Screen final;
    {
        const Host host("--record " + recording);
        const auto guest = host.join();
        ASSERT_TRUE(showstitle(*guest));
        ASSERT_NO_FATAL_FAILURE(startgame(host));
        guest->sendkeys("Up");
        ASSERT_TRUE(host.pane->waitfor(ruvaturned, 5s));
        guest->sendkeys("Escape");
        ASSERT_TRUE(guest->waitfortext(27, 12, LEAVEBOX));
        const std::size_t guests = ruvakeys(recording);
        guest->sendkeys("y");
        EXPECT_EQ(guest->waitforexit(), 0);
        // The computer steers Ruva meanwhile: its keys come into the recording after the guest's.
        // Diroz is nobody's and runs into the wall: the host answers its boxes.
        EXPECT_TRUE(host.pane->waitfor(
            [&](const Screen &s) {
                if (TmuxPane::cells(s, 27, 12, 25).find("dies") != std::string::npos) {
                    host.pane->sendkeys("Space");
                }
                return ruvakeys(recording) >= guests + 2;
            },
            15s))
            << "the computer presses no key for Ruva";
        host.pane->sendkeys("p");
        ASSERT_TRUE(host.pane->waitfor([](const Screen &s) {
            return TmuxPane::cells(s, 27, 12, 25) == PAUSEBOX ||
                   TmuxPane::cells(s, 27, 12, 25).find("dies") != std::string::npos;
        }));
        final = host.pane->screen();
        host.pane->signal(SIGTERM);
        EXPECT_EQ(host.pane->waitforexit(), 128 + SIGTERM);
    }
    std::ifstream in(recording);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("players 2\ncomputer 0\n"), std::string::npos) << text.str();
    EXPECT_TRUE(std::regex_search(text.str(), std::regex("\nkey [0-9]+ 119( |\n)")))
        << "no 'w' of the guest's in the recording:\n"
        << text.str();
    const TmuxPane replay("--mute --replay " + recording);
    // At its end the playback shows a box of its own over the last picture: the host's screen
    // is what is around it.
    const bool same = replay.waitfor(
        [&](const Screen &s) { return TmuxPane::endboxover(s, final).empty(); }, 60s);
    const std::string rows = same ? "" : TmuxPane::endboxover(replay.screen(), final);
    EXPECT_TRUE(same) << "the playback does not end on the host's screen:" << rows
                      << "\nthe recording:\n"
                      << text.str();
    replay.sendkeys("q");
    EXPECT_EQ(replay.waitforexit(), 0) << replay.stderrtext();
    std::system(("rm -rf " + std::string(dirtemplate)).c_str());
}

int notes(const std::string &path) {
    return static_cast<int>(audionotes(audiosamples(path)).size());
}

// The host is muted; a watcher that is not plays the host's tunes on its own speaker.
TEST(Network, AWatcherHearsTheHostsTunes) {
    char audiotemplate[] = "/tmp/tavoline-netaudio-XXXXXX";
    const int audiofd = mkstemp(audiotemplate);
    ASSERT_GE(audiofd, 0);
    close(audiofd);
    const std::string audio = audiotemplate;
    const Host host;
    const TmuxPane watcher("--watch " + host.address() + " --code " + host.watchcode, 80, 25,
                           "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=" + audio);
    ASSERT_TRUE(showstitle(watcher));
    const int before = notes(audio);
    ASSERT_NO_FATAL_FAILURE(startgame(host)); // the level's start box, then its tune after Space
    EXPECT_TRUE(host.pane->waitfor([&](const Screen &) { return notes(audio) >= before + 3; }, 10s))
        << "the watcher plays no tune: " << notes(audio) - before << " notes; "
        << watcher.stderrtext();
    std::remove(audio.c_str());
}

// `--join ssh://`: through an sshd of the test's own on a loopback port, with keys made for it.
TEST(Network, AGuestJoinsThroughSsh) {
    const char *sshd = "/usr/sbin/sshd";
    if (access(sshd, X_OK) != 0 || access("/usr/bin/ssh-keygen", X_OK) != 0) {
        GTEST_SKIP() << "no OpenSSH server here (Debian's openssh-server): the ssh way is untested";
    }
    char dirtemplate[] = "/tmp/tavoline-sshd-XXXXXX";
    ASSERT_NE(mkdtemp(dirtemplate), nullptr);
    const std::string dir = dirtemplate;
    const auto run = [](const std::string &command) { return std::system(command.c_str()); };
    ASSERT_EQ(run("ssh-keygen -q -t ed25519 -N '' -f " + dir +
                  "/hostkey && ssh-keygen -q -t "
                  "ed25519 -N '' -f " +
                  dir + "/userkey && cp " + dir + "/userkey.pub " + dir + "/authorized"),
              0);
    const std::uint16_t sshport = freeport();
    {
        std::ofstream config(dir + "/sshd_config");
        config << "ListenAddress 127.0.0.1\nPort " << sshport << "\nHostKey " << dir
               << "/hostkey\nAuthorizedKeysFile " << dir << "/authorized\nPidFile " << dir
               << "/pid\nStrictModes no\nUsePAM no\nPasswordAuthentication no\n"
               << "KbdInteractiveAuthentication no\nPermitRootLogin prohibit-password\n"
               << "AllowTcpForwarding yes\n";
    }
    mkdir("/run/sshd", 0755); // its privilege separation directory, where a system has none
    const pid_t server = fork();
    if (server == 0) {
        execl(sshd, sshd, "-D", "-E", (dir + "/log").c_str(), "-f", (dir + "/sshd_config").c_str(),
              nullptr);
        _exit(127);
    }
    // Up once it listens on its port, or gone.
    int status = 0;
    bool gone = false;
    for (const auto end = std::chrono::steady_clock::now() + 10s;
         !gone && !listening(sshport) && std::chrono::steady_clock::now() < end;) {
        gone = waitpid(server, &status, WNOHANG) == server;
        std::this_thread::sleep_for(20ms);
    }
    if (gone || !listening(sshport)) {
        if (!gone) {
            kill(server, SIGTERM);
            waitpid(server, &status, 0);
        }
        run("rm -rf " + dir);
        GTEST_SKIP() << "the OpenSSH server would not start here: the ssh way is untested";
    }
    {
        std::ofstream wrapper(dir + "/ssh");
        wrapper << "#!/bin/sh\nexec ssh -F /dev/null -i " << dir
                << "/userkey -o UserKnownHostsFile=" << dir
                << "/known -o StrictHostKeyChecking=no -o BatchMode=yes -o LogLevel=ERROR "
                << "\"$@\"\n";
    }
    chmod((dir + "/ssh").c_str(), 0755);

    {
        const Host host;
        const TmuxPane guest("--mute --join ssh://127.0.0.1:" + std::to_string(sshport) + "/" +
                                 std::to_string(host.port) + " --code " + host.joincode,
                             80, 25, "SDL_AUDIODRIVER=dummy TAVOLINE_SSH=" + dir + "/ssh");
        EXPECT_TRUE(showstitle(guest)) << "no title through ssh: " << guest.stderrtext();
        host.pane->sendkeys("x");
        ASSERT_TRUE(host.pane->waitfortext(27, 12, STARTBOX));
        host.pane->sendkeys("Space");
        ASSERT_TRUE(host.pane->waitfortext(0, 0, STATUS_TWO));
        guest.sendkeys("p");
        EXPECT_TRUE(host.pane->waitfortext(27, 12, PAUSEBOX)) << "the key did not come through ssh";
        EXPECT_TRUE(guest.waitfortext(27, 12, PAUSEBOX));
        guest.sendkeys("Escape");
        guest.waitfortext(27, 12, LEAVEBOX);
        guest.sendkeys("y");
        EXPECT_EQ(guest.waitforexit(), 0) << guest.stderrtext();
        expectgivenback(guest);
    }
    kill(server, SIGTERM);
    waitpid(server, &status, 0);
    run("rm -rf " + dir);
}

} // namespace
} // namespace tavoline::testing

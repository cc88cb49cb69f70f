// A crowd of watchers through a relay for the relay bench (relaybench.py): N watchers in one
// process, each a relay link of its own (its own connection, sender and keys: net/relaylink.h),
// each keeping the host's picture as a remote does (the protocol's reader over what its link
// hands it). Reads commands on its standard input, one a line, and answers each on its standard
// output:
//   count    how many watchers have a picture; the bytes their connections took from the relay,
//            the bytes of the game's protocol they were handed, the messages opened; of those
//            without a whole picture, how many, their bytes from the relay and the protocol's
//            bytes they held; in all
//   hashes   each watcher's picture's hash (FNV-1a of its 4,000 bytes), one line
//   quit     leaves
// Usage: tavoline_relaywatchers N RELAY WATCHCODE
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/net/address.h"
#include "platform/net/code.h"
#include "platform/net/protocol.h"
#include "platform/net/relaylink.h"

namespace {

using namespace tavoline::net;

struct Watcher {
    std::unique_ptr<Transport> link;
    Reader reader;
    std::uint8_t cells[PICTURE_BYTES] = {};
    bool pictured = false;
    std::uint64_t bytes = 0; // the game's protocol's bytes handed in (what a direct remote reads)
    std::string out;         // its alives and hello, to the link
};

void take(Watcher &w, std::span<const std::uint8_t> input) {
    while (!input.empty()) {
        Message m;
        const ReadResult r = read(w.reader, input, m);
        if (r != ReadResult::message) {
            return;
        }
        if (m.type == Type::picture) {
            std::memcpy(w.cells, m.data.data(), PICTURE_BYTES);
            w.pictured = true;
        } else if (m.type == Type::cells) {
            forruns(m.data, [&](int start, int count, const std::uint8_t *c) {
                std::memcpy(w.cells + start * 2, c, static_cast<std::size_t>(count) * 2);
            });
        }
    }
}

std::uint64_t hash(const std::uint8_t *bytes) {
    std::uint64_t h = 1469598103934665603ULL;
    for (std::size_t i = 0; i < PICTURE_BYTES; ++i) {
        h = (h ^ bytes[i]) * 1099511628211ULL;
    }
    return h;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: tavoline_relaywatchers N RELAY WATCHCODE\n");
        return 2;
    }
    const int n = std::atoi(argv[1]);
    RelayAddress relay;
    RelayCode code;
    std::string why;
    if (n <= 0 || !parserelayaddress(argv[2], relay, why) || !parsecode(argv[3], code)) {
        std::fprintf(stderr, "relaywatchers: bad arguments %s\n", why.c_str());
        return 2;
    }
    std::vector<Watcher> crowd(static_cast<std::size_t>(n));
    for (Watcher &w : crowd) {
        w.link = relaylink(relay, Role::watcher, code, why);
        if (w.link == nullptr) {
            std::fprintf(stderr, "relaywatchers: %s\n", why.c_str());
            return 1;
        }
        startreader(w.reader, Side::remote);
        Code none;
        std::memset(none.chars, '0', CODE_CHARS);
        writehello(w.out, Role::watcher, none.chars);
    }
    std::printf("ready\n");
    std::fflush(stdout);
    std::vector<pollfd> fds;
    std::vector<std::size_t> owner;
    Clock::time_point lastalive = Clock::now();
    std::string command;
    for (;;) {
        fds.clear();
        owner.clear();
        fds.push_back({STDIN_FILENO, POLLIN, 0});
        owner.push_back(crowd.size());
        for (std::size_t i = 0; i < crowd.size(); ++i) {
            pollfd mine[MAX_TRANSPORT_FDS];
            const int k = crowd[i].link->watch(mine, MAX_TRANSPORT_FDS, false);
            for (int j = 0; j < k; ++j) {
                fds.push_back(mine[j]);
                owner.push_back(i);
            }
        }
        poll(fds.data(), fds.size(), 100);
        if ((fds[0].revents & POLLIN) != 0) {
            char buffer[256];
            const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (got <= 0) {
                return 0;
            }
            command.append(buffer, static_cast<std::size_t>(got));
            for (std::size_t nl; (nl = command.find('\n')) != std::string::npos;) {
                const std::string line = command.substr(0, nl);
                command.erase(0, nl + 1);
                if (line == "quit") {
                    return 0;
                }
                if (line == "count") {
                    int pictured = 0;
                    std::uint64_t bytes = 0;
                    std::uint64_t wire = 0;
                    std::uint64_t messages = 0;
                    RelayLinkCounts moves;
                    for (const Watcher &w : crowd) {
                        pictured += w.pictured ? 1 : 0;
                        bytes += w.bytes;
                        const RelayLinkCounts c = relaylinkcounts(*w.link);
                        wire += c.wirebytes;
                        messages += c.opened;
                        moves.moves += c.moves;
                        moves.movewire += c.movewire;
                        moves.moveplain += c.moveplain;
                    }
                    std::printf("%d %llu %llu %llu %llu %llu %llu\n", pictured,
                                static_cast<unsigned long long>(wire),
                                static_cast<unsigned long long>(bytes),
                                static_cast<unsigned long long>(messages),
                                static_cast<unsigned long long>(moves.moves),
                                static_cast<unsigned long long>(moves.movewire),
                                static_cast<unsigned long long>(moves.moveplain));
                } else if (line == "hashes") {
                    for (const Watcher &w : crowd) {
                        std::printf("%016llx ", static_cast<unsigned long long>(
                                                    w.pictured ? hash(w.cells) : 0));
                    }
                    std::printf("\n");
                }
                std::fflush(stdout);
            }
        }
        const bool alive = Clock::now() - lastalive >= ALIVE_INTERVAL;
        if (alive) {
            lastalive = Clock::now();
        }
        for (std::size_t i = 0; i < crowd.size(); ++i) {
            Watcher &w = crowd[i];
            // Every link is served at each round: its own timer descriptor says when it must be.
            std::vector<pollfd> its;
            for (std::size_t f = 1; f < fds.size(); ++f) {
                if (owner[f] == i) {
                    its.push_back(fds[f]);
                }
            }
            w.link->ready(its.data(), static_cast<int>(its.size()));
            std::uint8_t bytes[16384];
            std::size_t got = 0;
            while (w.link->receive(bytes, got) == Io::moved) {
                w.bytes += got;
                take(w, {bytes, got});
            }
            if (alive) {
                writealive(w.out, w.bytes);
            }
            if (!w.out.empty()) {
                std::size_t sent = 0;
                w.link->send({reinterpret_cast<const std::uint8_t *>(w.out.data()), w.out.size()},
                             sent);
                w.out.erase(0, sent);
            }
        }
    }
}

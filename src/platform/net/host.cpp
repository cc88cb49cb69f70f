#include "platform/net/host.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <tuple>
#include <unistd.h>

#include "platform/net/door.h"
#include "platform/net/limiter.h"
#include "platform/net/protocol.h"
#include "platform/net/transport.h"
#include "platform/pc/keys.h"

namespace tavoline::net {

namespace {

constexpr int MAX_CONNECTIONS = 1 + MAX_WATCHERS + MAX_GREETING + MAX_PAGES;
constexpr int MAX_LISTENERS = 2;
// Work done for one remote at one wait is bounded: so many bytes read, so many new connections
// taken, whatever the network sends.
constexpr std::size_t READ_BYTES = 4096;
constexpr int ACCEPTS_PER_WAIT = 4;
// Room kept in a queue for the bye, whatever else it holds.
constexpr std::size_t BYE_ROOM = 16;
// A closing remote has this long to take its bye; the host's own end gives all of them this
// long together.
constexpr auto CLOSING_WAIT = std::chrono::seconds(1);
constexpr int STOP_WAIT_MS = 300;
constexpr int LISTEN_BACKLOG = 16;
// Far more than a game sends in a round trip (about 10 bytes a move, a picture of 4000 bytes).
constexpr int SOCKET_BUFFER_BYTES = 8192;

// A connection is greeting until it is let in (playing) or ends (closing); a browser's that asked
// for the page is sending it (paging) instead, until it ends.
enum class Phase : std::uint8_t { free, greeting, paging, playing, closing };

struct Remote {
    Phase phase = Phase::free;
    std::unique_ptr<Transport> link; // its connection
    bool watched = false;            // its descriptors are in the poll of this wait
    Role role = Role::watcher;
    in6_addr from{};              // the peer's address (IPv4 mapped into IPv6)
    Reader reader;                // what it sends
    Outbox out;                   // what waits to be sent to it, and what was sent
    std::uint64_t taken = 0;      // the bytes of what was sent that it has read, as far as known
    std::uint64_t alivetaken = 0; // the same, by its last alive's own count
    std::uint64_t hasframe = 0;   // the host's frame it has once the queue is sent
    bool behind = false;          // frames skipped: the whole picture when it catches up
    Clock::time_point since; // connected (greeting), bye queued (closing), the deadline (paging)
    // It last said it had read more, or nothing waited for it. Counted by what the remote says
    // it read, not by what its kernel took: the kernels' buffers take minutes of the game.
    Clock::time_point lastprogress;
    Clock::time_point lastsent;  // the last message was queued for it
    Clock::time_point lastheard; // a whole message last came from it
    // A sign of its carrier's (transport.h): when it was last asked for, whether the answer is
    // awaited, and the bytes sent before the question, which it has read once it answers.
    Clock::time_point lastping;
    bool pingout = false;
    std::uint64_t pinged = 0;
    // Its hello, waiting for its turn to have the code checked (limiter.h).
    bool held = false;
    Clock::time_point helloat;
    Role asked = Role::watcher;
    char code[CODE_CHARS] = {};
};

struct Host {
    bool started = false;
    int listeners[MAX_LISTENERS] = {-1, -1};
    int listenercount = 0;
    std::uint16_t port = 0;
    Code join;
    Code watch;
    Remote remotes[MAX_CONNECTIONS];
    std::uint8_t picture[PICTURE_BYTES] = {}; // the last frame shown
    int cursorx = 0;
    int cursory = 0;
    bool cursorshown = false;
    bool anyframe = false;
    std::uint64_t frame = 0; // frames shown
    // What turns the frame before into this one, the same for every remote that had it: made
    // once a frame, however many remotes there are.
    std::string changes;
    Guessing guessing;
    HostCounts counts;
};

Host &host = *new Host; // never destroyed: a signal may end the program while it is in use

// Where a connection comes from, as far as counting its wrong codes goes: an IPv4 address, or
// the /64 network of an IPv6 one (a single machine usually holds a whole /64).
in6_addr peeraddress(const sockaddr_storage &peer) {
    in6_addr out{};
    if (peer.ss_family == AF_INET6) {
        out = reinterpret_cast<const sockaddr_in6 &>(peer).sin6_addr;
        if (!IN6_IS_ADDR_V4MAPPED(&out)) {
            std::memset(out.s6_addr + 8, 0, 8);
        }
    } else if (peer.ss_family == AF_INET) {
        const auto &v4 = reinterpret_cast<const sockaddr_in &>(peer);
        out.s6_addr[10] = 0xFF;
        out.s6_addr[11] = 0xFF;
        std::memcpy(out.s6_addr + 12, &v4.sin_addr, 4);
    }
    return out;
}

// A remote leaves: a guest's keys still waiting steer no more, however it left (the next
// guest's Ruva takes only the next guest's keys).
void leaving(const Remote &r) {
    if (r.phase == Phase::playing && r.role == Role::guest) {
        dropguestkeys();
    }
}

// Closes one remote's connection and frees its slot.
void closeslot(Remote &r) {
    r.held = false;
    leaving(r);
    r.link.reset();
    r.phase = Phase::free;
    r.out = Outbox{};
}

// Sends what the queue holds, as much as the connection takes now.
void flush(Remote &r) {
    if (r.link != nullptr && flush(*r.link, r.out) == Io::broken) {
        closeslot(r); // the connection is gone
    }
}

// What it has not yet read of what was sent or waits to be.
std::uint64_t unread(const Remote &r) {
    return r.out.sent + r.out.queue.size() - r.taken;
}

// Before bytes are queued for it: the time it has to read them starts now, if nothing waited.
void willqueue(Remote &r, Clock::time_point now) {
    if (unread(r) == 0) {
        r.lastprogress = now;
    }
}

// Ends a remote's connection with a bye: it stops being read and is closed once the bye is out.
void endwithbye(Remote &r, Reason reason, Clock::time_point now) {
    if (r.phase == Phase::free || r.phase == Phase::closing) {
        return;
    }
    if (r.out.queue.size() > QUEUE_BYTES) {
        r.out.queue.clear(); // what it was behind on no longer matters
    }
    writebye(r.out.queue, reason);
    leaving(r);
    r.phase = Phase::closing;
    r.since = now;
    flush(r);
    if (r.phase == Phase::closing && r.out.queue.empty()) {
        r.link->finish();
    }
}

bool queueroom(const Remote &r, std::size_t bytes) {
    return r.out.queue.size() + bytes + BYE_ROOM <= QUEUE_BYTES;
}

void queuepicture(Remote &r, Clock::time_point now) {
    willqueue(r, now);
    writepicture(r.out.queue, host.picture);
    writecursor(r.out.queue, host.cursorx, host.cursory, host.cursorshown);
    r.hasframe = host.frame;
    r.behind = false;
    r.lastsent = now;
}

// The latest frame for one remote: its changes, or the whole picture after it fell behind.
void queueframe(Remote &r, Clock::time_point now) {
    if (r.out.queue.size() > BEHIND_BYTES) {
        r.behind = true;
        return;
    }
    if (r.behind || r.hasframe + 1 != host.frame) {
        host.counts.pictures += r.behind && r.hasframe != 0 ? 1 : 0;
        queuepicture(r, now);
        return;
    }
    if (!host.changes.empty()) {
        willqueue(r, now);
    }
    r.out.queue += host.changes;
    r.hasframe = host.frame;
    if (!host.changes.empty()) {
        r.lastsent = now;
    }
}

int countrole(Role role) {
    int n = 0;
    for (const Remote &r : host.remotes) {
        n += r.phase == Phase::playing && r.role == role ? 1 : 0;
    }
    return n;
}

// The code of a held hello, at its turn: the remote is let in, or told its code was wrong.
void checkcode(Remote &r, Clock::time_point now) {
    r.held = false;
    const bool joincode = samecode(host.join, r.code);
    const bool watchcode = samecode(host.watch, r.code);
    const bool right = joincode || (r.asked == Role::watcher && watchcode);
    guessed(host.guessing, r.from, right, now);
    if (!right) {
        ++host.counts.wrongcodes;
        endwithbye(r, Reason::wrongcode, now);
        return;
    }
    if ((r.asked == Role::guest && countrole(Role::guest) >= 1) ||
        (r.asked == Role::watcher && countrole(Role::watcher) >= MAX_WATCHERS)) {
        endwithbye(r, Reason::full, now);
        return;
    }
    r.role = r.asked;
    r.phase = Phase::playing;
    willqueue(r, now);
    writewelcome(r.out.queue, r.role);
    if (host.anyframe) {
        queuepicture(r, now);
    } else {
        r.behind = true; // the first frame will be a whole picture
    }
    flush(r);
}

// The codes of the held hellos whose turn has come: first that of the address that guessed
// least lately (then came least), so that a crowd's hellos never keep another address's waiting
// behind them; of the same standing, and of each address, the oldest first.
void checkheld(Clock::time_point now) {
    const auto order = [now](const Remote &r) {
        const Standing s = standing(host.guessing, r.from, now);
        return std::tuple(s.wrong, s.arrivals, r.helloat);
    };
    for (;;) {
        Remote *next = nullptr;
        for (Remote &r : host.remotes) {
            if (r.phase != Phase::greeting || !r.held ||
                guessturn(host.guessing, r.from, now) > now) {
                continue;
            }
            if (next == nullptr || order(r) < order(*next)) {
                next = &r;
            }
        }
        if (next == nullptr) {
            return;
        }
        // An older hello of the same address goes first, even when it came later to its turn.
        for (Remote &r : host.remotes) {
            if (r.phase == Phase::greeting && r.held && r.helloat < next->helloat &&
                std::memcmp(&r.from, &next->from, sizeof r.from) == 0) {
                next = &r;
            }
        }
        checkcode(*next, now);
    }
}

// A hello: its code is checked at once, or at its turn when its address (or everyone) has been
// guessing.
void greet(Remote &r, const Message &m, Clock::time_point now) {
    if (m.version != PROTOCOL_VERSION) {
        endwithbye(r, Reason::version, now);
        return;
    }
    r.asked = m.role;
    std::memcpy(r.code, m.code, CODE_CHARS);
    r.held = true;
    r.helloat = now;
    checkheld(now);
}

// What the remote has read, as far as the host knows: it only grows.
void credit(Remote &r, std::uint64_t taken, Clock::time_point now) {
    if (taken > r.taken) {
        r.taken = taken;
        r.lastprogress = now;
    }
}

// A remote's alive: how much of the stream it has read by its own count, which can only grow
// and never pass what was sent. It may be less than a browser's pong vouched for already: the
// browser's network stack answers a ping before its page has read what came ahead of it.
bool heard(Remote &r, std::uint64_t taken, Clock::time_point now) {
    if (taken < r.alivetaken || taken > r.out.sent) {
        return false;
    }
    r.alivetaken = taken;
    credit(r, taken, now);
    return true;
}

// A greeting connection that asked for the page: sent, under the pages' own caps, with a
// deadline that grows with the page; past the caps, told to come again.
void servepage(Remote &r, Clock::time_point now) {
    int pages = 0;
    int fromone = 0;
    for (const Remote &other : host.remotes) {
        if (other.phase == Phase::paging) {
            ++pages;
            fromone += std::memcmp(&other.from, &r.from, sizeof r.from) == 0 ? 1 : 0;
        }
    }
    if (pages >= MAX_PAGES || fromone >= MAX_PAGES_FROM_ONE) {
        ++host.counts.refused;
        r.link->answer(false);
        return;
    }
    const std::size_t bytes = r.link->answerbytes();
    departed(host.guessing, r.from); // a page is no greeting: it crowds nobody's door
    r.phase = Phase::paging;
    r.held = false;
    r.since = now + PAGE_WAIT +
              std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(bytes / PAGE_RATE));
    r.link->answer(true);
}

void readremote(Remote &r, Clock::time_point now) {
    if (r.link == nullptr) {
        return;
    }
    std::uint8_t bytes[READ_BYTES];
    std::size_t n = 0;
    const Io got = r.link->receive(bytes, n);
    if (r.phase == Phase::greeting && r.link->answerbytes() > 0) {
        servepage(r, now);
    }
    if (r.link->pinganswered() && r.pingout) {
        // A browser that answers pings is there and reading, however slow its timers.
        r.pingout = false;
        r.lastheard = now;
        credit(r, r.pinged, now);
    }
    if (got == Io::wait) {
        return;
    }
    if (got != Io::moved) {
        closeslot(r); // it closed, or the connection broke
        return;
    }
    if (r.phase == Phase::closing || r.phase == Phase::paging) {
        return; // read and forgotten: its bye, or the page, is on the way
    }
    std::span<const std::uint8_t> input(bytes, n);
    while (r.phase == Phase::greeting || r.phase == Phase::playing) {
        Message m;
        const ReadResult result = read(r.reader, input, m);
        if (result == ReadResult::more) {
            return;
        }
        if (result == ReadResult::fault ||
            (m.type == Type::alive && r.phase == Phase::playing && !heard(r, m.taken, now))) {
            ++host.counts.dropped;
            endwithbye(r, Reason::fault, now);
            return;
        }
        if (result == ReadResult::done) {
            closeslot(r);
            return;
        }
        r.lastheard = now;
        if (m.type == Type::bye) {
            closeslot(r); // it left
            return;
        }
        if (m.type == Type::hello) {
            greet(r, m, now);
        } else if (m.type == Type::key && r.phase == Phase::playing && r.role == Role::guest) {
            queueguestkey(m.key);
        }
    }
}

// How much a greeting connection crowds the door, for the choice of the one that makes room when
// every greeting slot is taken: first by its address's (an IPv4 address, an IPv6 /64) greeting
// connections, wrong codes lately and connections lately; then, of the same standing, one that has
// not said hello, the longest silent first (it had its chance), before any hello waiting for its
// turn, the last come first (those before it keep their places). Greater crowds more.
using Crowding = std::tuple<int, int, int, int, Clock::duration>;

Crowding crowding(const in6_addr &from, int slots, const Remote *r, Clock::time_point now) {
    const Standing s = standing(host.guessing, from, now);
    if (r == nullptr || !r->held) {
        return {slots, s.wrong, s.arrivals, 1,
                r == nullptr ? Clock::duration::zero() : now - r->since};
    }
    return {slots, s.wrong, s.arrivals, 0, r->helloat.time_since_epoch()};
}

// A slot for a new connection from `from`, or nullptr when there is none for it. When the greeting
// slots are all taken, the connection that crowds the door most makes room, if it crowds more than
// the newcomer would: an address's crowd of hellos (wrong codes, or connections that never speak)
// makes room from its own, and never costs another address its place, so that the right code from
// an address of its own gets in whatever the crowd from others; a newcomer of the same standing as
// those waiting is the one refused.
Remote *takeslot(const in6_addr &from, Clock::time_point now) {
    int greeting = 0;
    for (const Remote &r : host.remotes) {
        greeting += r.phase == Phase::greeting ? 1 : 0;
    }
    if (greeting >= MAX_GREETING) {
        const auto slotsof = [&](const in6_addr &a) {
            int n = std::memcmp(&a, &from, sizeof a) == 0 ? 1 : 0; // the newcomer's own
            for (const Remote &r : host.remotes) {
                n += r.phase == Phase::greeting && std::memcmp(&r.from, &a, sizeof a) == 0 ? 1 : 0;
            }
            return n;
        };
        Remote *most = nullptr;
        Crowding mostcrowding = crowding(from, slotsof(from), nullptr, now);
        for (Remote &r : host.remotes) {
            if (r.phase != Phase::greeting) {
                continue;
            }
            const Crowding c = crowding(r.from, slotsof(r.from), &r, now);
            if (c > mostcrowding) {
                most = &r;
                mostcrowding = c;
            }
        }
        if (most == nullptr) {
            return nullptr;
        }
        ++host.counts.dropped;
        endwithbye(*most, most->held ? Reason::full : Reason::timeout, now);
        closeslot(*most);
    }
    for (Remote &r : host.remotes) {
        if (r.phase == Phase::free) {
            return &r;
        }
    }
    return nullptr;
}

void acceptfrom(int listener, Clock::time_point now) {
    for (int i = 0; i < ACCEPTS_PER_WAIT; ++i) {
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        const int fd = accept4(listener, reinterpret_cast<sockaddr *>(&peer), &length,
                               SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            return;
        }
        ++host.counts.accepted;
        const in6_addr from = peeraddress(peer);
        arrived(host.guessing, from, now);
        Remote *r = takeslot(from, now);
        if (r == nullptr) {
            // Told in one message, if the socket takes it at once, and closed.
            std::string bye;
            writebye(bye, Reason::full);
            (void)!send(fd, bye.data(), bye.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            close(fd);
            ++host.counts.refused;
            continue;
        }
        const int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // A small buffer in the kernel: a remote that stops taking bytes is seen to, in seconds.
        setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &SOCKET_BUFFER_BYTES, sizeof SOCKET_BUFFER_BYTES);
        r->link = doortransport(fd); // the game's protocol, or a browser's HTTP
        r->watched = false;
        r->phase = Phase::greeting;
        r->from = from;
        startreader(r->reader, Side::host);
        r->out = Outbox{};
        r->taken = 0;
        r->alivetaken = 0;
        r->held = false;
        r->behind = false;
        r->since = now;
        r->lastprogress = now;
        r->lastsent = now;
        r->lastheard = now;
        r->lastping = now;
        r->pingout = false;
    }
}

std::uint16_t boundport(int fd) {
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    if (getsockname(fd, reinterpret_cast<sockaddr *>(&bound), &length) != 0) {
        return 0;
    }
    const in_port_t port = bound.ss_family == AF_INET6
                               ? reinterpret_cast<const sockaddr_in6 &>(bound).sin6_port
                               : reinterpret_cast<const sockaddr_in &>(bound).sin_port;
    return ntohs(port);
}

// Whether a failure to listen means only that the machine lacks the address's family (no IPv6,
// or none on this interface): that address is then not the machine's, and is skipped.
bool familymissing(int error) {
    return error == EAFNOSUPPORT || error == EPROTONOSUPPORT || error == EADDRNOTAVAIL;
}

// Listens on one address. False with `error` when it cannot; `missing` when only because the
// machine lacks its family.
bool listenon(const sockaddr *address, socklen_t length, int family, std::string &error,
              bool &missing) {
    missing = false;
    const int fd = socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        missing = familymissing(errno);
        error = std::strerror(errno);
        return false;
    }
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (family == AF_INET6) {
        setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
    }
    if (bind(fd, address, length) != 0 || listen(fd, LISTEN_BACKLOG) != 0) {
        missing = familymissing(errno);
        error = std::strerror(errno);
        close(fd);
        return false;
    }
    host.listeners[host.listenercount++] = fd;
    return true;
}

void closelisteners() {
    for (int i = 0; i < host.listenercount; ++i) {
        close(host.listeners[i]);
    }
    host.listenercount = 0;
}

// Every address of the machine: IPv6 and IPv4 on sockets of their own, so that either family may
// be missing; but a port taken on either is a fault, never a host that half listens. Port 0
// (tests): the IPv4 socket takes the port the IPv6 one was given. False at the first fault.
bool listenonall(std::uint16_t wanted, std::string &why) {
    bool missing = false;
    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    v6.sin6_addr = in6addr_any;
    v6.sin6_port = htons(wanted);
    std::uint16_t port = wanted;
    if (listenon(reinterpret_cast<const sockaddr *>(&v6), sizeof v6, AF_INET6, why, missing)) {
        port = boundport(host.listeners[0]);
    } else if (!missing) {
        return false;
    }
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    v4.sin_addr.s_addr = htonl(INADDR_ANY);
    v4.sin_port = htons(port);
    return listenon(reinterpret_cast<const sockaddr *>(&v4), sizeof v4, AF_INET, why, missing) ||
           (missing && host.listenercount > 0);
}

// The join code wherever the host's screen shows it (its title shows the guest's command line),
// with the hyphen or without: masked in what every remote is sent, so that a watcher never reads
// the code that takes Ruva's seat off its own screen. The watch code may stay.
void hidejoincode(std::uint8_t *cells) {
    hidecode(cells, showcode(host.join), std::string_view(host.join.chars, CODE_CHARS));
}

// Whether a guest of the host's own connections is seated, for the seat.
bool directguest() {
    return countrole(Role::guest) > 0;
}

} // namespace

bool starthost(const Address &where, const Code &join, const Code &watch, std::string &error) {
    host.join = join;
    host.watch = watch;
    host.listenercount = 0;
    host.counts = HostCounts{};
    startguestseat(directguest);
    host.anyframe = false;
    host.frame = 0;
    std::memset(host.picture, 0, sizeof host.picture);
    host.cursorx = host.cursory = 0;
    host.cursorshown = false;
    startguessing(host.guessing);
    std::string why;
    bool failed = false;
    if (where.host.empty()) {
        // A port of the system's choice may be taken for IPv4 alone: another is tried.
        for (int attempt = 0; attempt < (where.port == 0 ? 8 : 1); ++attempt) {
            closelisteners();
            failed = !listenonall(where.port, why);
            if (!failed) {
                break;
            }
        }
    } else {
        addrinfo hints{};
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
        addrinfo *found = nullptr;
        const std::string port = std::to_string(where.port);
        const int fault = getaddrinfo(where.host.c_str(), port.c_str(), &hints, &found);
        if (fault != 0) {
            error = "cannot listen on " + where.host + ": " + gai_strerror(fault);
            return false;
        }
        for (const addrinfo *a = found;
             a != nullptr && host.listenercount < MAX_LISTENERS && !failed; a = a->ai_next) {
            bool missing = false;
            failed = !listenon(a->ai_addr, a->ai_addrlen, a->ai_family, why, missing) && !missing;
        }
        freeaddrinfo(found);
    }
    if (failed || host.listenercount == 0) {
        closelisteners();
        error = "cannot listen on " +
                showaddress(where.host.empty() ? "*" : where.host, where.port) + ": " + why;
        return false;
    }
    host.port = boundport(host.listeners[0]);
    host.started = true;
    return true;
}

std::uint16_t hostport() {
    return host.port;
}

int hostwatch(pollfd *fds, int max, Clock::time_point &due) {
    int n = 0;
    if (!host.started) {
        return 0;
    }
    for (int i = 0; i < host.listenercount && n < max; ++i) {
        fds[n++] = {host.listeners[i], POLLIN, 0};
    }
    for (Remote &r : host.remotes) {
        r.watched = false;
        if (r.phase == Phase::free || n == max) {
            continue;
        }
        n += r.link->watch(fds + n, max - n, !r.out.queue.empty());
        r.watched = true;
        // The timers that end it: its hello, what it does not read, its silence, the closing;
        // and its alive.
        Clock::time_point at = std::min(r.lastsent + ALIVE_INTERVAL, r.lastheard + SILENCE_WAIT);
        if (r.phase == Phase::greeting) {
            at = r.held ? guessnext(host.guessing, r.from) : r.since + HELLO_WAIT;
        } else if (r.phase == Phase::closing) {
            at = r.since + CLOSING_WAIT;
        } else if (r.phase == Phase::paging) {
            at = r.since;
        } else if (unread(r) != 0 && r.lastprogress + STUCK_WAIT < at) {
            at = r.lastprogress + STUCK_WAIT;
        }
        if (r.phase == Phase::playing && !r.pingout) {
            at = std::min(at, r.lastping + PING_INTERVAL);
        }
        if (at < due) {
            due = at;
        }
    }
    return n;
}

void hosthandle(const pollfd *fds, int count, Clock::time_point now) {
    if (!host.started) {
        return;
    }
    // What came is read before new connections are taken, so that a hello that came is seen as
    // one when room is made for them.
    for (Remote &r : host.remotes) {
        if (r.phase == Phase::free || !r.watched) {
            continue; // free, or accepted at this wait: its descriptors were not polled
        }
        const short ready = r.link->ready(fds, count);
        if ((ready & POLLOUT) != 0) {
            flush(r);
        }
        if (r.phase != Phase::free && (ready & POLLIN) != 0) {
            readremote(r, now);
        }
    }
    for (int l = 0; l < host.listenercount; ++l) {
        for (int i = 0; i < count; ++i) {
            if (fds[i].fd == host.listeners[l] && fds[i].revents != 0) {
                acceptfrom(host.listeners[l], now);
            }
        }
    }
    for (Remote &r : host.remotes) {
        switch (r.phase) {
        case Phase::free:
            break;
        case Phase::greeting:
            if (r.held) {
                checkheld(now);
            } else if (now - r.since >= HELLO_WAIT) {
                ++host.counts.dropped;
                endwithbye(r, Reason::timeout, now);
            }
            break;
        case Phase::playing:
            if (now - r.lastheard >= SILENCE_WAIT) {
                // What it sent may wait unread in the kernel, if the host itself was held (its
                // own Ctrl+Z): read before it counts as silent.
                readremote(r, now);
            }
            if (r.phase != Phase::playing) {
                break;
            }
            if (unread(r) == 0) {
                r.lastprogress = now;
            }
            if (!r.pingout && now - r.lastping >= PING_INTERVAL) {
                r.pinged = r.out.sent;
                r.pingout = r.link->ping();
                r.lastping = now;
            }
            if (now - r.lastheard >= SILENCE_WAIT) {
                ++host.counts.dropped;
                closeslot(r); // it is stopped: not even a bye would reach it
            } else if (now - r.lastprogress >= STUCK_WAIT) {
                ++host.counts.dropped;
                // It reads nothing, though it runs: told why, should it read again.
                endwithbye(r, Reason::slow, now);
            } else if (now - r.lastsent >= ALIVE_INTERVAL && queueroom(r, HEADER_BYTES)) {
                willqueue(r, now);
                writealive(r.out.queue);
                r.lastsent = now;
                flush(r);
            }
            break;
        case Phase::closing:
            if (r.out.queue.empty() || now - r.since >= CLOSING_WAIT) {
                closeslot(r);
            }
            break;
        case Phase::paging:
            if (now >= r.since) {
                ++host.counts.dropped; // too slow even for a poor link
                closeslot(r);
            }
            break;
        }
    }
}

void hostframe(const std::uint8_t *cells, int x, int y, bool shown, Clock::time_point now) {
    if (!host.started) {
        return;
    }
    const int cursorx = shown ? x : 0;
    const int cursory = shown ? y : 0;
    std::uint8_t sent[PICTURE_BYTES];
    std::memcpy(sent, cells, PICTURE_BYTES);
    hidejoincode(sent);
    host.changes.clear();
    writechanges(host.changes, host.picture, sent);
    if (cursorx != host.cursorx || cursory != host.cursory || shown != host.cursorshown) {
        writecursor(host.changes, cursorx, cursory, shown);
    }
    std::memcpy(host.picture, sent, PICTURE_BYTES);
    host.cursorx = cursorx;
    host.cursory = cursory;
    host.cursorshown = shown;
    host.anyframe = true;
    ++host.frame;
    for (Remote &r : host.remotes) {
        if (r.phase == Phase::playing) {
            queueframe(r, now);
            flush(r);
        }
    }
}

void hostsound(Clock::time_point at, std::uint16_t hz) {
    if (!host.started) {
        return;
    }
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(at.time_since_epoch());
    const auto stamp = static_cast<std::uint64_t>(us.count() < 0 ? 0 : us.count());
    for (Remote &r : host.remotes) {
        // A remote that is behind misses the tune rather than gets it late.
        if (r.phase == Phase::playing && !r.behind && r.out.queue.size() <= BEHIND_BYTES) {
            willqueue(r, at);
            writesound(r.out.queue, stamp, hz);
        }
    }
}

void sendguestaway(const Code &fresh, Clock::time_point now) {
    host.join = fresh;
    for (Remote &r : host.remotes) {
        if (r.phase == Phase::playing && r.role == Role::guest) {
            endwithbye(r, Reason::sentaway, now);
        }
    }
}

void stophost(Clock::time_point now) {
    if (!host.started) {
        return;
    }
    host.started = false;
    for (Remote &r : host.remotes) {
        if (r.phase == Phase::greeting || r.phase == Phase::playing) {
            endwithbye(r, Reason::quit, now);
        }
    }
    // The byes still queued get a moment together, and never more: a wait of the host's own,
    // on the real clock, as the program ends.
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(STOP_WAIT_MS);
    for (;;) {
        pollfd fds[MAX_CONNECTIONS * MAX_TRANSPORT_FDS];
        int n = 0;
        for (Remote &r : host.remotes) {
            if (r.phase == Phase::closing && !r.out.queue.empty()) {
                n += r.link->watch(fds + n, MAX_CONNECTIONS * MAX_TRANSPORT_FDS - n, true);
            }
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (n == 0 || left <= 0 || poll(fds, static_cast<nfds_t>(n), static_cast<int>(left)) <= 0) {
            break;
        }
        for (Remote &r : host.remotes) {
            if (r.phase == Phase::closing && !r.out.queue.empty() &&
                (r.link->ready(fds, n) & POLLOUT) != 0) {
                flush(r);
            }
        }
    }
    for (Remote &r : host.remotes) {
        closeslot(r);
    }
    closelisteners();
}

HostCounts hostcounts() {
    HostCounts c = host.counts;
    c.guests = countrole(Role::guest);
    c.watchers = countrole(Role::watcher);
    c.greeting = 0;
    c.queuedbytes = 0;
    for (const Remote &r : host.remotes) {
        c.greeting += r.phase == Phase::greeting ? 1 : 0;
        c.pages += r.phase == Phase::paging ? 1 : 0;
        c.queuedbytes += r.out.queue.size();
    }
    return c;
}

} // namespace tavoline::net

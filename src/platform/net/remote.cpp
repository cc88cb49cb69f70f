#include "platform/net/remote.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "platform/net/transport.h"

namespace tavoline::net {

namespace {

constexpr std::size_t READ_BYTES = 8192;
constexpr std::size_t MAX_QUEUE_BYTES = 1024; // keys: a player types far fewer
constexpr std::size_t KEY_BYTES = HEADER_BYTES + 2;
constexpr std::size_t ALIVE_BYTES = HEADER_BYTES + 8;
constexpr int SOCKET_BUFFER_BYTES = 8192;
constexpr int BYE_WAIT_MS = 200;

struct Connection {
    std::unique_ptr<Transport> link; // a socket, or ssh's pipes
    Role role = Role::watcher;       // asked for in the hello
    Reader reader;
    Outbox out; // to the host
    View view;
    bool changed = false;
    bool ended = false;
    std::string why;
    Clock::time_point lastheard;
    Clock::time_point lastalive; // an alive was last queued for the host
    // The host's clock mapped onto ours: a sound stamped `anchorstamp` plays at `anchorlocal`.
    bool anchored = false;
    std::uint64_t anchorstamp_us = 0;
    Clock::time_point anchorlocal;
};

Connection conn;

void end(const std::string &why) {
    if (!conn.ended) {
        conn.ended = true;
        conn.why = why;
    }
}

bool setnonblocking(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// The protocol's, or the carrier's when it needs longer.
Clock::duration silencewait() {
    const Clock::duration carrier =
        conn.link != nullptr ? conn.link->patience() : Clock::duration::zero();
    return std::max<Clock::duration>(SILENCE_WAIT, carrier);
}

void flushqueue() {
    if (conn.link != nullptr && flush(*conn.link, conn.out) == Io::broken) {
        end("the connection was lost");
    }
}

void soundat(std::uint64_t stamp_us, std::uint16_t hz, Clock::time_point now,
             void (*onsound)(Clock::time_point, std::uint16_t)) {
    const auto since = [&](std::uint64_t s) {
        return std::chrono::microseconds(static_cast<std::int64_t>(s - conn.anchorstamp_us));
    };
    // Anchored at the first event; again whenever an event would sound already past (the network
    // slowed) or far ahead (the host's clock started afresh after a hold).
    if (!conn.anchored || stamp_us < conn.anchorstamp_us ||
        conn.anchorlocal + since(stamp_us) < now ||
        conn.anchorlocal + since(stamp_us) > now + std::chrono::seconds(2)) {
        conn.anchored = true;
        conn.anchorstamp_us = stamp_us;
        conn.anchorlocal = now + SOUND_LATENCY;
    }
    if (onsound != nullptr) {
        onsound(conn.anchorlocal + since(stamp_us), hz);
    }
}

// Takes one message the host sent.
void take(const Message &m, Clock::time_point now,
          void (*onsound)(Clock::time_point, std::uint16_t)) {
    switch (m.type) {
    case Type::welcome:
        if (m.version != PROTOCOL_VERSION) {
            end("the versions differ: the host speaks version " + std::to_string(m.version) +
                " of the protocol, this tavoline version " + std::to_string(PROTOCOL_VERSION));
        } else if (m.role != conn.role) {
            end(std::string("the host let this remote in as ") +
                (m.role == Role::guest ? "the guest" : "a watcher") + ", which it did not ask for");
        }
        break;
    case Type::picture:
        std::memcpy(conn.view.cells, m.data.data(), PICTURE_BYTES);
        conn.view.any = true;
        conn.changed = true;
        break;
    case Type::cells:
        forruns(m.data, [](int start, int count, const std::uint8_t *cells) {
            std::memcpy(conn.view.cells + start * 2, cells, static_cast<std::size_t>(count) * 2);
        });
        conn.changed = true;
        break;
    case Type::cursor:
        conn.view.x = m.x;
        conn.view.y = m.y;
        conn.view.shown = m.shown;
        conn.changed = true;
        break;
    case Type::sound:
        soundat(m.time_us, m.hz, now, onsound);
        break;
    case Type::bye:
        end(reasontext(m.reason));
        break;
    case Type::alive:
    case Type::hello:
    case Type::key:
        break;
    }
}

// Reads what the host sent and takes every whole message.
void readhost(Clock::time_point now, void (*onsound)(Clock::time_point, std::uint16_t)) {
    std::uint8_t bytes[READ_BYTES];
    std::size_t n = 0;
    const Io got = conn.link->receive(bytes, n);
    if (got == Io::wait) {
        return;
    }
    if (got != Io::moved) {
        end(conn.reader.phase == Reader::Phase::hello ? "the host closed the connection"
                                                      : "the connection was lost");
        return;
    }
    conn.lastheard = now;
    std::span<const std::uint8_t> input(bytes, n);
    while (!conn.ended) {
        Message m;
        const ReadResult result = read(conn.reader, input, m);
        if (result == ReadResult::more || result == ReadResult::done) {
            return;
        }
        if (result == ReadResult::fault) {
            end(std::string("the host sent what this tavoline cannot read: ") + conn.reader.fault);
            return;
        }
        take(m, now, onsound);
    }
}

bool connecttcp(const Address &address, Clock::time_point deadline, std::string &why) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo *found = nullptr;
    const std::string port = std::to_string(address.port);
    const int fault = getaddrinfo(address.host.c_str(), port.c_str(), &hints, &found);
    const std::string where = showaddress(address.host, address.port);
    if (fault != 0) {
        why = "cannot find " + address.host + ": " + gai_strerror(fault);
        return false;
    }
    why = "cannot reach " + where;
    for (const addrinfo *a = found; a != nullptr; a = a->ai_next) {
        const int fd = socket(a->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            continue;
        }
        // Small, so that the host sees soon when this remote stops taking what it sends.
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &SOCKET_BUFFER_BYTES, sizeof SOCKET_BUFFER_BYTES);
        int error = 0;
        if (connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            error = errno;
            if (error == EINPROGRESS) {
                pollfd p{fd, POLLOUT, 0};
                const auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
                error = ETIMEDOUT;
                if (poll(&p, 1, static_cast<int>(std::max<long long>(left.count(), 0))) > 0) {
                    socklen_t length = sizeof error;
                    getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
                }
            }
        }
        if (error == 0) {
            const int one = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            conn.link = sockettransport(fd);
            freeaddrinfo(found);
            return true;
        }
        why = "cannot reach " + where + ": " + std::strerror(error);
        close(fd);
    }
    freeaddrinfo(found);
    return false;
}

// ssh run from its argument vector (sshcommand, no shell), with its input and output on pipes of
// ours.
bool connectssh(const Address &address, const char *program, std::string &why) {
    const std::vector<std::string> words = sshcommand(address, program);
    std::vector<char *> argv;
    argv.reserve(words.size() + 1);
    for (const std::string &word : words) {
        argv.push_back(const_cast<char *>(word.c_str()));
    }
    argv.push_back(nullptr);
    int tossh[2];
    int fromssh[2];
    if (pipe2(tossh, O_CLOEXEC) != 0) {
        why = std::string("cannot start ssh: ") + std::strerror(errno);
        return false;
    }
    if (pipe2(fromssh, O_CLOEXEC) != 0) {
        why = std::string("cannot start ssh: ") + std::strerror(errno);
        close(tossh[0]);
        close(tossh[1]);
        return false;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        why = std::string("cannot start ssh: ") + std::strerror(errno);
        for (const int fd : {tossh[0], tossh[1], fromssh[0], fromssh[1]}) {
            close(fd);
        }
        return false;
    }
    if (pid == 0) {
        dup2(tossh[0], STDIN_FILENO);
        dup2(fromssh[1], STDOUT_FILENO);
        execvp(argv[0], argv.data());
        const char message[] = "tavoline: cannot run ssh\n";
        (void)!write(STDERR_FILENO, message, sizeof message - 1);
        _exit(127);
    }
    close(tossh[0]);
    close(fromssh[1]);
    setnonblocking(fromssh[0]);
    setnonblocking(tossh[1]);
    conn.link = pipetransport(fromssh[0], tossh[1], pid);
    return true;
}

// Greets the host over `link` and waits for its answer until `deadline`.
bool greet(std::unique_ptr<Transport> link, Role role, const Code &code, Clock::time_point deadline,
           const std::string &where, std::string &why) {
    conn.link = std::move(link);
    conn.role = role;
    startreader(conn.reader, Side::remote);
    conn.lastheard = Clock::now();
    conn.lastalive = conn.lastheard;
    writehello(conn.out.queue, role, code.chars);
    for (;;) {
        flushqueue();
        const Clock::time_point now = Clock::now();
        if (!conn.ended && conn.reader.phase != Reader::Phase::hello) {
            return true;
        }
        if (conn.ended) {
            why = conn.why;
            leavehost();
            return false;
        }
        if (now >= deadline) {
            why = "no answer from " + where;
            leavehost();
            return false;
        }
        pollfd fds[MAX_TRANSPORT_FDS];
        const int n = conn.link->watch(fds, MAX_TRANSPORT_FDS, !conn.out.queue.empty());
        const int timeout =
            deadline == Clock::time_point::max()
                ? -1
                : static_cast<int>(
                      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now)
                          .count() +
                      1);
        if (poll(fds, static_cast<nfds_t>(n), timeout) < 0 && errno != EINTR) {
            why = std::string("cannot wait for the host: ") + std::strerror(errno);
            leavehost();
            return false;
        }
        if ((conn.link->ready(fds, n) & POLLIN) != 0) {
            readhost(Clock::now(), nullptr);
        }
    }
}

} // namespace

bool connectremote(const Address &address, Role role, const Code &code, const char *program,
                   std::string &why) {
    conn = Connection{};
    const Clock::time_point deadline = Clock::now() + CONNECT_WAIT;
    if (address.ssh ? !connectssh(address, program, why) : !connecttcp(address, deadline, why)) {
        return false;
    }
    // Through ssh, as long as ssh takes (it may ask for a password on the terminal).
    return greet(std::move(conn.link), role, code,
                 address.ssh ? Clock::time_point::max() : deadline,
                 showaddress(address.host, address.port), why);
}

bool greetremote(std::unique_ptr<Transport> link, Role role, const std::string &where,
                 std::string &why) {
    conn = Connection{};
    Code none;
    std::memset(none.chars, '0', CODE_CHARS); // the link greets with its own: relaylink.h
    return greet(std::move(link), role, none, Clock::now() + CONNECT_WAIT, where, why);
}

void startremote(std::unique_ptr<Transport> link, Role role, const Code &code,
                 Clock::time_point now) {
    conn = Connection{};
    conn.role = role;
    startreader(conn.reader, Side::remote);
    conn.link = std::move(link);
    conn.lastheard = now;
    conn.lastalive = now;
    writehello(conn.out.queue, role, code.chars);
    flushqueue();
}

int remotewatch(pollfd *fds, int max, Clock::time_point &due) {
    if (conn.ended || conn.link == nullptr || max < MAX_TRANSPORT_FDS) {
        return 0;
    }
    const int n = conn.link->watch(fds, max, !conn.out.queue.empty());
    const Clock::time_point at =
        std::min(conn.lastheard + silencewait(), conn.lastalive + ALIVE_INTERVAL);
    if (at < due) {
        due = at;
    }
    return n;
}

void remotehandle(const pollfd *fds, int count, Clock::time_point now,
                  void (*onsound)(Clock::time_point at, std::uint16_t hz)) {
    if (conn.ended || conn.link == nullptr) {
        return;
    }
    const short ready = conn.link->ready(fds, count);
    if ((ready & POLLIN) != 0) {
        readhost(now, onsound);
    }
    if (!conn.ended && (ready & POLLOUT) != 0) {
        flushqueue();
    }
    // An alive every interval, keys or not, with how much of the host's stream has been read:
    // the host counts the time since it last heard from this remote, and since it last read
    // more. None is queued while the host takes nothing (the queue full), as for keys.
    if (!conn.ended && now - conn.lastalive >= ALIVE_INTERVAL) {
        conn.lastalive = now;
        if (conn.out.queue.size() + ALIVE_BYTES <= MAX_QUEUE_BYTES) {
            writealive(conn.out.queue, conn.reader.taken);
            flushqueue();
        }
    }
    if (!conn.ended && now - conn.lastheard >= silencewait()) {
        end("the connection was lost: nothing came from the host for " +
            std::to_string(
                std::chrono::duration_cast<std::chrono::seconds>(silencewait()).count()) +
            " seconds");
    }
}

const View &remoteview() {
    return conn.view;
}

bool viewchanged() {
    const bool changed = conn.changed;
    conn.changed = false;
    return changed;
}

void sendkey(std::uint16_t key) {
    if (conn.ended || conn.out.queue.size() + KEY_BYTES + ALIVE_BYTES > MAX_QUEUE_BYTES) {
        return; // room kept for an alive
    }
    writekey(conn.out.queue, key);
    flushqueue();
}

bool remoteended(std::string &why) {
    why = conn.why;
    return conn.ended;
}

void leavehost() {
    if (conn.link != nullptr && !conn.ended) {
        conn.out.queue.clear();
        writebye(conn.out.queue, Reason::left);
        // A wait of its own on the real clock, as the program ends.
        const Clock::time_point until = Clock::now() + std::chrono::milliseconds(BYE_WAIT_MS);
        while (!conn.out.queue.empty() && !conn.ended && Clock::now() < until) {
            flushqueue();
            pollfd fds[MAX_TRANSPORT_FDS];
            const int n = conn.link->watch(fds, MAX_TRANSPORT_FDS, true);
            if (!conn.out.queue.empty() && poll(fds, static_cast<nfds_t>(n), BYE_WAIT_MS) <= 0) {
                break;
            }
        }
    }
    conn.link.reset(); // closes; ssh, if it carried the connection, is ended
    conn.ended = true;
}

} // namespace tavoline::net

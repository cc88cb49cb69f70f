#include "platform/net/relayclient.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <unistd.h>

#include "platform/net/tls.h"

namespace tavoline::net {

namespace {

constexpr std::size_t READ_BYTES = 16 * 1024;
// What is read at one wait, whatever the relay sends: the rest waits for the next.
constexpr std::size_t READS_PER_WAIT = 8;

void closefd(RelayClient &c) {
    if (c.fd >= 0) {
        ::close(c.fd);
    }
    c.fd = -1;
}

// The connection is gone: what waited for it is dropped, and the next address is tried after
// the wait, which doubles while none answers.
void lose(RelayClient &c, Clock::time_point now, const std::string &why) {
    const std::string tls = c.link != nullptr ? tlsfailure(*c.link) : std::string();
    closefd(c);
    c.link.reset();
    c.out = Outbox{};
    c.reader = NatsReader{};
    c.pingout = false;
    c.state = RelayClient::State::waiting;
    c.at = now + c.backoff;
    c.backoff = std::min<Clock::duration>(c.backoff * 2, MAX_RECONNECT_WAIT);
    c.why = tls.empty() ? why : tls;
    ++c.counts.failures;
    if (!c.endpoints.empty()) {
        c.next = (c.next + 1) % c.endpoints.size();
    }
}

void connectnext(RelayClient &c, Clock::time_point now) {
    if (c.endpoints.empty()) {
        lose(c, now, "the relay has no address");
        return;
    }
    const RelayEndpoint &e = c.endpoints[c.next];
    c.fd = socket(e.address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (c.fd < 0) {
        lose(c, now, std::strerror(errno));
        return;
    }
    const int one = 1;
    setsockopt(c.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (connect(c.fd, reinterpret_cast<const sockaddr *>(&e.address), e.length) != 0 &&
        errno != EINPROGRESS) {
        lose(c, now, std::strerror(errno));
        return;
    }
    c.state = RelayClient::State::connecting;
    c.at = now + RELAY_CONNECT_WAIT;
}

// An address of a cluster's INFO ("HOST:PORT", numeric), added once.
void addendpoint(RelayClient &c, const std::string &hostport) {
    Address a;
    std::string error;
    if (!parseremoteaddress(hostport, a, error) || a.ssh) {
        return;
    }
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV; // never a lookup at the game's waits
    addrinfo *found = nullptr;
    if (getaddrinfo(a.host.c_str(), std::to_string(a.port).c_str(), &hints, &found) != 0) {
        return;
    }
    for (const addrinfo *i = found; i != nullptr; i = i->ai_next) {
        RelayEndpoint e;
        std::memcpy(&e.address, i->ai_addr, i->ai_addrlen);
        e.length = i->ai_addrlen;
        const bool known = std::any_of(c.endpoints.begin(), c.endpoints.end(), [&](const auto &k) {
            return k.length == e.length && std::memcmp(&k.address, &e.address, e.length) == 0;
        });
        if (!known && c.endpoints.size() < 1 + MAX_CONNECT_URLS) {
            c.endpoints.push_back(e);
        }
    }
    freeaddrinfo(found);
}

// The relay's INFO has come: TLS begins if asked for, then our CONNECT and every subscription.
void opened(RelayClient &c, const NatsMessage &info, Clock::time_point now) {
    if (info.tlsrequired && !c.relay.tls) {
        lose(c, now, "the relay takes only TLS: its address is tls://, not nats://");
        return;
    }
    if (info.maxpayload != 0 && info.maxpayload < MAX_RELAY_PAYLOAD) {
        lose(c, now,
             "the relay takes messages of at most " + std::to_string(info.maxpayload) +
                 " bytes, and a game sends up to " + std::to_string(MAX_RELAY_PAYLOAD));
        return;
    }
    for (const std::string &url : info.connecturls) {
        addendpoint(c, url);
    }
    std::string why;
    c.link = c.relay.tls ? tlstransport(c.fd, c.relay.host, why) : sockettransport(c.fd);
    c.fd = -1; // the transport's now
    if (c.link == nullptr) {
        lose(c, now, why);
        return;
    }
    c.state = RelayClient::State::open;
    c.out = Outbox{};
    writeconnect(c.out.queue, c.relay.tls);
    for (std::size_t i = 0; i < c.subjects.size(); ++i) {
        if (!c.subjects[i].empty()) {
            writesub(c.out.queue, c.subjects[i], i + 1);
        }
    }
    writeping(c.out.queue);
    c.pingout = true;
    c.greeted = false;
    c.lastheard = now;
    ++c.counts.connections;
}

void send(RelayClient &c, Clock::time_point now) {
    if (c.state != RelayClient::State::open) {
        return;
    }
    const std::uint64_t before = c.out.sent;
    if (flush(*c.link, c.out) == Io::broken) {
        lose(c, now, "the connection to the relay was lost");
        return;
    }
    c.counts.sentbytes += c.out.sent - before;
}

// Reads what came, whole lines and messages delivered as they are read.
void receive(RelayClient &c, Clock::time_point now, RelayDeliver deliver, void *context) {
    std::uint8_t bytes[READ_BYTES];
    for (std::size_t round = 0; round < READS_PER_WAIT; ++round) {
        std::size_t n = 0;
        const Io got = c.state == RelayClient::State::info
                           ? readsome(c.fd, Stream::socket, bytes, n)
                           : c.link->receive(bytes, n);
        if (got == Io::wait) {
            return;
        }
        if (got != Io::moved) {
            lose(c, now,
                 got == Io::closed ? "the relay closed the connection" : "the relay was lost");
            return;
        }
        c.counts.receivedbytes += n;
        c.lastheard = now;
        c.pingout = false;
        feed(c.reader, {bytes, n});
        NatsMessage m;
        for (;;) {
            const NatsRead r = nextevent(c.reader, m);
            if (r == NatsRead::more) {
                break;
            }
            if (r == NatsRead::fault) {
                lose(c, now,
                     std::string("the relay sent what this tavoline cannot read: ") +
                         c.reader.fault);
                return;
            }
            if (c.state == RelayClient::State::info) {
                if (m.event != NatsEvent::info) {
                    lose(c, now, "the relay did not begin with its INFO: is it a NATS server?");
                    return;
                }
                opened(c, m, now);
                if (c.state != RelayClient::State::open) {
                    return;
                }
                continue; // what follows comes through the transport
            }
            switch (m.event) {
            case NatsEvent::ping:
                writepong(c.out.queue);
                break;
            case NatsEvent::pong:
                c.backoff = RECONNECT_WAIT; // a whole round trip: the relay is there
                c.greeted = true;
                break;
            case NatsEvent::msg:
                ++c.counts.received;
                if (m.sid >= 1 && m.sid <= c.subjects.size() && !c.subjects[m.sid - 1].empty() &&
                    deliver != nullptr) {
                    deliver(context, m.sid, m.payload, now);
                }
                break;
            case NatsEvent::err:
                ++c.counts.errors;
                c.why = "the relay said: " + std::string(m.text);
                break;
            case NatsEvent::info:
                for (const std::string &url : m.connecturls) {
                    addendpoint(c, url);
                }
                break;
            case NatsEvent::ok:
                break;
            }
        }
    }
}

} // namespace

bool startrelay(RelayClient &client, const RelayAddress &relay, std::string &why) {
    client = RelayClient{};
    client.relay = relay;
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo *found = nullptr;
    const int fault =
        getaddrinfo(relay.host.c_str(), std::to_string(relay.port).c_str(), &hints, &found);
    if (fault != 0) {
        why = "cannot find the relay " + relay.host + ": " + gai_strerror(fault);
        return false;
    }
    for (const addrinfo *i = found; i != nullptr; i = i->ai_next) {
        RelayEndpoint e;
        std::memcpy(&e.address, i->ai_addr, i->ai_addrlen);
        e.length = i->ai_addrlen;
        client.endpoints.push_back(e);
    }
    freeaddrinfo(found);
    // The first connection, waited for: each of the relay's own addresses once.
    const std::size_t tries = client.endpoints.size();
    client.at = Clock::now();
    for (;;) {
        Clock::time_point now = Clock::now();
        Clock::time_point due = now + RELAY_CONNECT_WAIT;
        pollfd fds[MAX_TRANSPORT_FDS];
        const int n = relaywatch(client, fds, MAX_TRANSPORT_FDS, due);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - now).count();
        if (poll(fds, static_cast<nfds_t>(n), static_cast<int>(std::max<long long>(left, 0) + 1)) <
                0 &&
            errno != EINTR) {
            why = std::string("cannot wait for the relay: ") + std::strerror(errno);
            return false;
        }
        now = Clock::now();
        relayhandle(client, fds, n, now, nullptr, nullptr);
        if (client.greeted) {
            return true;
        }
        if (client.counts.failures >= tries) {
            why = "cannot reach the relay " + showrelay(relay) + ": " + client.why;
            return false;
        }
    }
}

int relaywatch(const RelayClient &client, pollfd *fds, int max, Clock::time_point &due) {
    if (max < 1) {
        return 0;
    }
    using State = RelayClient::State;
    switch (client.state) {
    case State::waiting:
        due = std::min(due, client.at);
        return 0;
    case State::connecting:
        due = std::min(due, client.at);
        fds[0] = {client.fd, POLLOUT, 0};
        return 1;
    case State::info:
        due = std::min(due, client.at);
        fds[0] = {client.fd, POLLIN, 0};
        return 1;
    case State::open:
        due = std::min(due,
                       client.lastheard + (client.pingout ? RELAY_PONG_WAIT : RELAY_PING_INTERVAL));
        return client.link->watch(fds, max, !client.out.queue.empty());
    }
    return 0;
}

void relayhandle(RelayClient &client, const pollfd *fds, int count, Clock::time_point now,
                 RelayDeliver deliver, void *context) {
    using State = RelayClient::State;
    RelayClient &c = client;
    if (c.state == State::waiting && now >= c.at) {
        connectnext(c, now);
        return; // its descriptor is watched from the next wait
    }
    if (c.state == State::connecting) {
        short got = 0;
        for (int i = 0; i < count; ++i) {
            got = static_cast<short>(got | (fds[i].fd == c.fd ? fds[i].revents : 0));
        }
        if (got != 0) {
            int error = 0;
            socklen_t length = sizeof error;
            getsockopt(c.fd, SOL_SOCKET, SO_ERROR, &error, &length);
            if (error != 0) {
                lose(c, now, std::strerror(error));
                return;
            }
            c.state = State::info; // the relay speaks first
        } else if (now >= c.at) {
            lose(c, now, "no answer");
        }
        return;
    }
    if (c.state == State::info) {
        bool readable = false;
        for (int i = 0; i < count; ++i) {
            readable = readable || (fds[i].fd == c.fd && fds[i].revents != 0);
        }
        if (readable) {
            receive(c, now, deliver, context);
        } else if (now >= c.at) {
            lose(c, now, "no INFO from the relay");
        }
        if (c.state == State::open) {
            send(c, now);
        }
        return;
    }
    if (c.state != State::open) {
        return;
    }
    const short ready = c.link->ready(fds, count);
    if ((ready & POLLIN) != 0) {
        receive(c, now, deliver, context);
    }
    if (c.state != State::open) {
        return;
    }
    if (now - c.lastheard >= RELAY_PONG_WAIT && c.pingout) {
        lose(c, now, "the relay stopped answering");
        return;
    }
    if (!c.pingout && now - c.lastheard >= RELAY_PING_INTERVAL) {
        writeping(c.out.queue);
        c.pingout = true;
        c.lastheard = now; // the answer's wait starts now
    }
    send(c, now);
}

void relayclose(RelayClient &client, int ms) {
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(ms);
    while (client.state == RelayClient::State::open && !client.out.queue.empty() &&
           Clock::now() < until) {
        send(client, Clock::now());
        if (client.state != RelayClient::State::open || client.out.queue.empty()) {
            break;
        }
        pollfd fds[MAX_TRANSPORT_FDS];
        const int n = client.link->watch(fds, MAX_TRANSPORT_FDS, true);
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0 || poll(fds, static_cast<nfds_t>(n), static_cast<int>(left)) <= 0) {
            break;
        }
    }
    if (client.link != nullptr) {
        client.link->finish();
    }
    closefd(client);
    client.link.reset();
    client.state = RelayClient::State::waiting;
    client.at = Clock::time_point::max();
}

} // namespace tavoline::net

// The connection to a relay from a page (relayclient.h): the browser's WebSocket to the relay's
// WebSocket listener, which carries NATS's protocol as it is (nats.h), TLS being the browser's
// for wss://. It is served at the page's rounds like every other connection of the page; a lost
// one is made again to the same address (a browser can reach only WebSocket listeners, which a
// cluster's INFO does not name) after a wait that doubles while none answers.
#include <algorithm>
#include <emscripten.h>

#include "platform/net/relayclient.h"
#include "platform/web/pagesocket.h"

namespace tavoline::net {

namespace {

constexpr std::size_t READ_BYTES = 16 * 1024;
constexpr std::size_t READS_PER_WAIT = 8;
constexpr int START_ROUND_MS = 10;

void lose(RelayClient &c, Clock::time_point now, const std::string &why) {
    c.link.reset();
    c.out = Outbox{};
    c.reader = NatsReader{};
    c.pingout = false;
    c.state = RelayClient::State::waiting;
    c.at = now + c.backoff;
    c.backoff = std::min<Clock::duration>(c.backoff * 2, MAX_RECONNECT_WAIT);
    c.why = why;
    ++c.counts.failures;
}

void connect(RelayClient &c, Clock::time_point now) {
    c.link = web::pagesocket(c.relay.web);
    c.state = RelayClient::State::info; // the relay speaks first, once the socket is open
    c.at = now + RELAY_CONNECT_WAIT;
}

// The relay's INFO has come: our CONNECT and every subscription.
void opened(RelayClient &c, const NatsMessage &info, Clock::time_point now) {
    if (info.maxpayload != 0 && info.maxpayload < MAX_RELAY_PAYLOAD) {
        lose(c, now,
             "the relay takes messages of at most " + std::to_string(info.maxpayload) +
                 " bytes, and a game sends up to " + std::to_string(MAX_RELAY_PAYLOAD));
        return;
    }
    c.state = RelayClient::State::open;
    c.out = Outbox{};
    writeconnect(c.out.queue, false); // TLS, for wss://, is the browser's, below the socket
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

// One event of the relay's, once its INFO has opened the connection.
void take(RelayClient &c, const NatsMessage &m, Clock::time_point now, RelayDeliver deliver,
          void *context) {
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
        if (m.sid >= 1 && m.sid <= c.subjects.size() &&
            !c.subjects[static_cast<std::size_t>(m.sid - 1)].empty() && deliver != nullptr) {
            deliver(context, m.sid, m.payload, now);
        }
        break;
    case NatsEvent::err:
        ++c.counts.errors;
        c.why = "the relay said: " + std::string(m.text);
        break;
    case NatsEvent::info:
    case NatsEvent::ok:
        break;
    }
}

void receive(RelayClient &c, Clock::time_point now, RelayDeliver deliver, void *context) {
    std::uint8_t bytes[READ_BYTES];
    for (std::size_t round = 0; round < READS_PER_WAIT && c.link != nullptr; ++round) {
        std::size_t n = 0;
        const Io got = c.link->receive(bytes, n);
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
                     std::string("the relay sent what this page cannot read: ") + c.reader.fault);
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
                continue;
            }
            take(c, m, now, deliver, context);
        }
    }
}

} // namespace

bool startrelay(RelayClient &client, const RelayAddress &relay, std::string &why) {
    client = RelayClient{};
    client.relay = relay;
    client.at = Clock::now();
    // The first connection, waited for once, as the program's is.
    for (;;) {
        const Clock::time_point now = Clock::now();
        relayhandle(client, nullptr, 0, now, nullptr, nullptr);
        if (client.greeted) {
            return true;
        }
        if (client.counts.failures > 0) {
            why = "cannot reach the relay " + relay.web + ": " + client.why;
            relayclose(client, 0);
            return false;
        }
        emscripten_sleep(START_ROUND_MS);
    }
}

int relaywatch(const RelayClient &client, pollfd * /*fds*/, int /*max*/, Clock::time_point &due) {
    using State = RelayClient::State;
    if (client.state == State::open) {
        due = std::min(due,
                       client.lastheard + (client.pingout ? RELAY_PONG_WAIT : RELAY_PING_INTERVAL));
    } else {
        due = std::min(due, client.at);
    }
    return 0; // the page has no descriptors: its socket's messages end the sleep themselves
}

void relayhandle(RelayClient &client, const pollfd * /*fds*/, int /*count*/, Clock::time_point now,
                 RelayDeliver deliver, void *context) {
    using State = RelayClient::State;
    RelayClient &c = client;
    if (c.state == State::waiting) {
        if (now >= c.at) {
            connect(c, now);
        }
        return;
    }
    if (c.state == State::info || c.state == State::connecting) {
        receive(c, now, deliver, context);
        if (c.state == State::info && now >= c.at) {
            lose(c, now, "no answer");
        }
        send(c, now);
        return;
    }
    receive(c, now, deliver, context);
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
        c.lastheard = now;
    }
    send(c, now);
}

// What waits goes to the browser's socket at once (the browser sends it on its own after the
// page has gone on); then the socket is closed.
void relayclose(RelayClient &client, int /*ms*/) {
    send(client, Clock::now());
    client.link.reset();
    client.state = RelayClient::State::waiting;
    client.at = Clock::time_point::max();
}

} // namespace tavoline::net

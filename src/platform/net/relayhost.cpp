#include "platform/net/relayhost.h"

#include <algorithm>

#include "platform/net/guestseat.h"
#include "platform/net/relay.h"
#include "platform/net/relaystream.h"
#include "platform/net/seal.h"

namespace tavoline::net {

namespace {

constexpr int STOP_WAIT_MS = 300;
// Guests that tried with the join code while the seat was taken, remembered for their replays.
constexpr std::size_t MAX_GUEST_SENDERS = 8;

// The native carrier of the stream (relaystream.h): the relay's client, the sealing.
struct RelayHost {
    bool started = false;
    RelayClient client;
    Sender me; // this host's sender on the stream and to the guest
    Sealer stream;
    Sealer toguest;
    Opener watchers;
    Opener guests;
    std::uint64_t watcherssid = 0;
    std::uint64_t guestsid = 0;
    std::uint64_t connections = 0; // the client's, as last seen: a new one gets a picture
};

RelayHost &rh = *new RelayHost; // never destroyed: a signal may end the program while it is in use

std::span<const std::uint8_t> view(const std::string &s) {
    return {reinterpret_cast<const std::uint8_t *>(s.data()), s.size()};
}

void publish(Channel channel, std::span<const std::uint8_t> plain) {
    Sealer &sealer = channel == Channel::stream ? rh.stream : rh.toguest;
    std::string sealed;
    seal(sealer, plain, sealed);
    relaypublish(rh.client, sealer.subject, view(sealed));
}

void opened(Opener &opener, Channel channel, std::span<const std::uint8_t> payload,
            Clock::time_point now) {
    std::string plain;
    Sender sender;
    std::uint64_t sequence = 0;
    if (open(opener, payload, plain, sender, sequence) == Opened::opened) {
        relaystreamheard(channel, sender, view(plain), now);
    }
}

void deliver(void *, std::uint64_t sid, std::span<const std::uint8_t> payload,
             Clock::time_point now) {
    if (sid == rh.guestsid) {
        opened(rh.guests, Channel::guest, payload, now);
    } else if (sid == rh.watcherssid) {
        opened(rh.watchers, Channel::watchers, payload, now);
    }
}

void startguestchannel(const RelayCode &join) {
    Secret secret;
    derivesecret(std::string_view(join.chars, RELAY_CODE_CHARS), secret);
    startopener(rh.guests, secret, Channel::guest, MAX_GUEST_SENDERS);
    startsealer(rh.toguest, secret, Channel::toguest, rh.me);
    rh.guestsid = relaysubscribe(rh.client, rh.guests.subject);
}

void flush(Clock::time_point now) {
    if (rh.client.counts.connections != rh.connections) {
        rh.connections = rh.client.counts.connections;
        relaystreamreconnected();
    }
    relaystreamflush(relayopen(rh.client), now);
}

} // namespace

bool startrelayhost(const RelayAddress &relay, const RelayCode &join, const RelayCode &watch,
                    std::string &why) {
    rh.started = false;
    if (!makesender(rh.me)) {
        why = "cannot make the game's keys: the system gives no random bytes";
        return false;
    }
    if (!startrelay(rh.client, relay, why)) {
        return false;
    }
    Secret secret;
    derivesecret(std::string_view(watch.chars, RELAY_CODE_CHARS), secret);
    startsealer(rh.stream, secret, Channel::stream, rh.me);
    startopener(rh.watchers, secret, Channel::watchers, MAX_RELAY_WATCHERS);
    rh.watcherssid = relaysubscribe(rh.client, rh.watchers.subject);
    startguestchannel(join);
    rh.connections = rh.client.counts.connections;
    startrelaystream({publish, seatrelayguest, relayguestkey}, join, watch, rh.me);
    rh.started = true;
    return true;
}

int relayhostwatch(pollfd *fds, int max, Clock::time_point &due) {
    if (!rh.started) {
        return 0;
    }
    flush(Clock::now());
    due = std::min(due, relaystreamdue());
    return relaywatch(rh.client, fds, max, due);
}

void relayhosthandle(const pollfd *fds, int count, Clock::time_point now) {
    if (!rh.started) {
        return;
    }
    relayhandle(rh.client, fds, count, now, deliver, nullptr);
    flush(now);
}

void relayhostframe(const std::uint8_t *cells, int x, int y, bool shown, Clock::time_point) {
    if (rh.started) {
        relaystreamframe(cells, x, y, shown);
    }
}

void relayhostsound(Clock::time_point at, std::uint16_t hz) {
    if (!rh.started) {
        return;
    }
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(at.time_since_epoch());
    relaystreamsound(static_cast<std::uint64_t>(us.count() < 0 ? 0 : us.count()), hz, at);
}

void relaysendguestaway(const RelayCode &fresh, Clock::time_point now) {
    if (!rh.started) {
        return;
    }
    relaystreamsendaway(fresh, now); // the bye sealed with the old join code's keys
    relayunsubscribe(rh.client, rh.guestsid);
    startguestchannel(fresh);
}

void stoprelayhost() {
    if (!rh.started) {
        return;
    }
    relaystreamstop(Clock::now());
    rh.started = false;
    relayclose(rh.client, STOP_WAIT_MS);
}

RelayHostCounts relayhostcounts() {
    const RelayStreamCounts s = relaystreamcounts();
    RelayHostCounts c;
    c.guest = s.guest;
    c.watchers = s.watchers;
    c.messages = s.messages;
    c.pictures = s.pictures;
    c.refusedguests = s.refusedguests;
    c.forged = rh.guests.forged + rh.watchers.forged;
    c.replayed = rh.guests.replayed + rh.watchers.replayed;
    c.malformed = s.malformed + rh.guests.malformed + rh.watchers.malformed;
    c.relay = rh.client.counts;
    return c;
}

} // namespace tavoline::net

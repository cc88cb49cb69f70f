#include "platform/net/relayhost.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/net/host.h"
#include "platform/net/protocol.h"
#include "platform/net/relay.h"
#include "platform/net/seal.h"

namespace tavoline::net {

namespace {

constexpr int STOP_WAIT_MS = 300;
// Guests that tried with the join code while the seat was taken, remembered for their replays.
constexpr std::size_t MAX_GUEST_SENDERS = 8;

struct Heard {
    Sender sender;
    Clock::time_point at;
};

struct RelayHost {
    bool started = false;
    RelayClient client;
    RelayCode join;
    RelayCode watch;
    Secret joinsecret;
    Sender me; // this host's sender on the stream and to the guest
    Sealer stream;
    Sealer toguest;
    Opener watchers;
    Opener guests;
    std::uint64_t watcherssid = 0;
    std::uint64_t guestsid = 0;
    std::uint64_t connections = 0; // the client's, as last seen: a new one gets a picture
    // What is published next: the frames' changes, then the rest (sounds, the bye).
    std::string changes;
    std::string rest;
    std::uint8_t picture[PICTURE_BYTES] = {}; // the last frame, the join code masked
    int cursorx = 0;
    int cursory = 0;
    bool cursorshown = false;
    bool anyframe = false;
    bool wantpicture = true;
    Clock::time_point lastpicture;
    Clock::time_point lastpublish;
    Clock::time_point lastfull;
    // The guest in Ruva's seat.
    bool seated = false;
    Sender guest;
    Clock::time_point guestheard;
    std::vector<Heard> heard; // watchers, by sender
    RelayHostCounts counts;
};

RelayHost &rh = *new RelayHost; // never destroyed: a signal may end the program while it is in use

std::span<const std::uint8_t> view(const std::string &s) {
    return {reinterpret_cast<const std::uint8_t *>(s.data()), s.size()};
}

bool samesender(const Sender &a, const Sender &b) {
    return std::memcmp(a.id, b.id, SENDER_BYTES) == 0;
}

void publish(Sealer &sealer, std::span<const std::uint8_t> plain, Clock::time_point now) {
    std::string sealed;
    seal(sealer, plain, sealed);
    relaypublish(rh.client, sealer.subject, view(sealed));
    if (&sealer == &rh.stream) {
        ++rh.counts.messages;
        rh.lastpublish = now;
    }
}

void tellguest(const Sender &to, Reason reason, Clock::time_point now) {
    std::string plain;
    writerelaybyeto(plain, to, reason);
    publish(rh.toguest, view(plain), now);
}

void welcomeguest(Clock::time_point now) {
    std::string plain;
    writerelaywelcome(plain, rh.guest, rh.watch, rh.me);
    publish(rh.toguest, view(plain), now);
    rh.wantpicture = true;
}

void unseat() {
    if (rh.seated) {
        rh.seated = false;
        seatrelayguest(false);
    }
}

// What has gathered since the last publish, as one message of the stream (a picture first when
// one is due); an alive when nothing has gone for ALIVE_INTERVAL.
void flushstream(Clock::time_point now) {
    if (rh.client.counts.connections != rh.connections) {
        rh.connections = rh.client.counts.connections;
        rh.wantpicture = true; // a relay reached again: whoever missed what was lost
    }
    const bool picturedue =
        rh.anyframe && (now - rh.lastpicture >= PICTURE_INTERVAL ||
                        (rh.wantpicture && now - rh.lastpicture >= REQUEST_INTERVAL));
    if (!relayopen(rh.client)) {
        rh.changes.clear();
        rh.rest.clear();
        return; // dropped: a picture goes once the relay is back
    }
    std::string plain;
    if (picturedue) {
        writepicture(plain, rh.picture);
        writecursor(plain, rh.cursorx, rh.cursory, rh.cursorshown);
        rh.lastpicture = now;
        rh.wantpicture = false;
        ++rh.counts.pictures;
    } else {
        plain = rh.changes;
    }
    rh.changes.clear();
    plain += rh.rest;
    rh.rest.clear();
    if (plain.empty() && now - rh.lastpublish >= ALIVE_INTERVAL) {
        writealive(plain);
    }
    if (!plain.empty()) {
        publish(rh.stream, view(plain), now);
    }
}

// Room for `bytes` more in the next message, else what is there goes now.
void makeroom(std::size_t bytes, Clock::time_point now) {
    if (rh.changes.size() + rh.rest.size() + bytes > MAX_STREAM_PLAIN) {
        flushstream(now);
    }
}

void fromguest(std::span<const std::uint8_t> payload, Clock::time_point now) {
    std::string plain;
    Sender sender;
    std::uint64_t sequence = 0;
    if (open(rh.guests, payload, plain, sender, sequence) != Opened::opened) {
        return;
    }
    RelayMessage m;
    if (!readrelay(Channel::guest, view(plain), m)) {
        ++rh.counts.malformed;
        return;
    }
    if (rh.seated && samesender(sender, rh.guest)) {
        rh.guestheard = now;
        if (m.type == RelayType::hello) {
            welcomeguest(now); // the welcome was lost: again
        } else if (m.type == RelayType::key) {
            relayguestkey(m.key);
        } else if (m.type == RelayType::bye) {
            unseat();
        }
        return;
    }
    if (m.type != RelayType::hello) {
        return; // a guest unseated (silent too long) hears so at its next hello
    }
    if (m.version != RELAY_VERSION) {
        tellguest(sender, Reason::version, now);
    } else if (!rh.seated) {
        rh.seated = true;
        rh.guest = sender;
        rh.guestheard = now;
        seatrelayguest(true);
        welcomeguest(now);
    } else if (now - rh.lastfull >= FULL_INTERVAL) {
        rh.lastfull = now;
        ++rh.counts.refusedguests;
        tellguest(sender, Reason::full, now);
    }
}

void fromwatcher(std::span<const std::uint8_t> payload, Clock::time_point now) {
    std::string plain;
    Sender sender;
    std::uint64_t sequence = 0;
    if (open(rh.watchers, payload, plain, sender, sequence) != Opened::opened) {
        return;
    }
    RelayMessage m;
    if (!readrelay(Channel::watchers, view(plain), m)) {
        ++rh.counts.malformed;
        return;
    }
    if (m.type == RelayType::again) {
        rh.wantpicture = true;
    }
    auto known = std::find_if(rh.heard.begin(), rh.heard.end(),
                              [&](const Heard &h) { return samesender(h.sender, sender); });
    if (m.type == RelayType::bye) {
        if (known != rh.heard.end()) {
            rh.heard.erase(known);
        }
    } else if (known != rh.heard.end()) {
        known->at = now;
    } else if (rh.heard.size() < MAX_RELAY_WATCHERS) {
        rh.heard.push_back({sender, now});
    }
}

void deliver(void *, std::uint64_t sid, std::span<const std::uint8_t> payload,
             Clock::time_point now) {
    if (sid == rh.guestsid) {
        fromguest(payload, now);
    } else if (sid == rh.watcherssid) {
        fromwatcher(payload, now);
    }
}

void startguestchannel(const RelayCode &join) {
    rh.join = join;
    derivesecret(std::string_view(join.chars, RELAY_CODE_CHARS), rh.joinsecret);
    startopener(rh.guests, rh.joinsecret, Channel::guest, MAX_GUEST_SENDERS);
    startsealer(rh.toguest, rh.joinsecret, Channel::toguest, rh.me);
    rh.guestsid = relaysubscribe(rh.client, rh.guests.subject);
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
    rh.watch = watch;
    Secret watchsecret;
    derivesecret(std::string_view(watch.chars, RELAY_CODE_CHARS), watchsecret);
    startsealer(rh.stream, watchsecret, Channel::stream, rh.me);
    startopener(rh.watchers, watchsecret, Channel::watchers, MAX_RELAY_WATCHERS);
    rh.watcherssid = relaysubscribe(rh.client, rh.watchers.subject);
    startguestchannel(join);
    rh.connections = rh.client.counts.connections;
    rh.started = true;
    return true;
}

int relayhostwatch(pollfd *fds, int max, Clock::time_point &due) {
    if (!rh.started) {
        return 0;
    }
    const Clock::time_point now = Clock::now();
    flushstream(now);
    due = std::min(due, rh.lastpublish + ALIVE_INTERVAL);
    if (rh.anyframe) {
        due =
            std::min(due, rh.lastpicture + (rh.wantpicture ? REQUEST_INTERVAL : PICTURE_INTERVAL));
    }
    if (rh.seated) {
        due = std::min(due, rh.guestheard + RELAY_SILENCE_WAIT);
    }
    return relaywatch(rh.client, fds, max, due);
}

void relayhosthandle(const pollfd *fds, int count, Clock::time_point now) {
    if (!rh.started) {
        return;
    }
    relayhandle(rh.client, fds, count, now, deliver, nullptr);
    if (rh.seated && now - rh.guestheard >= RELAY_SILENCE_WAIT) {
        unseat(); // gone: the computer steers; a hello seats it again
    }
    std::erase_if(rh.heard, [&](const Heard &h) { return now - h.at >= WATCHER_FORGET_WAIT; });
    flushstream(now);
}

void relayhostframe(const std::uint8_t *cells, int x, int y, bool shown, Clock::time_point now) {
    if (!rh.started) {
        return;
    }
    std::uint8_t sent[PICTURE_BYTES];
    std::memcpy(sent, cells, PICTURE_BYTES);
    hidecode(sent, showcode(rh.join), std::string_view(rh.join.chars, RELAY_CODE_CHARS));
    const int cursorx = shown ? x : 0;
    const int cursory = shown ? y : 0;
    std::string frame;
    writechanges(frame, rh.picture, sent);
    if (cursorx != rh.cursorx || cursory != rh.cursory || shown != rh.cursorshown) {
        writecursor(frame, cursorx, cursory, shown);
    }
    makeroom(frame.size(), now);
    rh.changes += frame;
    std::memcpy(rh.picture, sent, PICTURE_BYTES);
    rh.cursorx = cursorx;
    rh.cursory = cursory;
    rh.cursorshown = shown;
    if (!rh.anyframe) {
        rh.anyframe = true;
        rh.wantpicture = true;
    }
}

void relayhostsound(Clock::time_point at, std::uint16_t hz) {
    if (!rh.started) {
        return;
    }
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(at.time_since_epoch());
    makeroom(HEADER_BYTES + 10, at);
    writesound(rh.rest, static_cast<std::uint64_t>(us.count() < 0 ? 0 : us.count()), hz);
}

void relaysendguestaway(const RelayCode &fresh, Clock::time_point now) {
    if (!rh.started) {
        return;
    }
    if (rh.seated) {
        tellguest(rh.guest, Reason::sentaway, now);
        unseat();
    }
    relayunsubscribe(rh.client, rh.guestsid);
    startguestchannel(fresh);
}

void stoprelayhost() {
    if (!rh.started) {
        return;
    }
    const Clock::time_point now = Clock::now();
    writebye(rh.rest, Reason::quit);
    flushstream(now);
    if (rh.seated) {
        tellguest(rh.guest, Reason::quit, now);
        unseat();
    }
    rh.started = false;
    relayclose(rh.client, STOP_WAIT_MS);
}

RelayHostCounts relayhostcounts() {
    RelayHostCounts c = rh.counts;
    c.guest = rh.seated;
    c.watchers = static_cast<int>(rh.heard.size());
    c.forged = rh.guests.forged + rh.watchers.forged;
    c.replayed = rh.guests.replayed + rh.watchers.replayed;
    c.malformed += rh.guests.malformed + rh.watchers.malformed;
    c.relay = rh.client.counts;
    return c;
}

} // namespace tavoline::net

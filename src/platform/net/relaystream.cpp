#include "platform/net/relaystream.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/net/protocol.h"

namespace tavoline::net {

namespace {

struct Heard {
    Sender sender;
    Clock::time_point at;
};

struct HostStream {
    RelayStreamHooks hooks{};
    RelayCode join;
    RelayCode watch;
    Sender me;
    // What is published next: the frames' changes, then the rest (sounds, the bye).
    std::string changes;
    std::string rest;
    std::uint8_t picture[PICTURE_BYTES] = {}; // the last frame, the join code masked
    int cursorx = 0;
    int cursory = 0;
    bool cursorshown = false;
    bool anyframe = false;
    bool wantpicture = true;
    bool mustpicture = false; // changes were dropped: the next message is a picture, whenever
    Clock::time_point lastpicture;
    Clock::time_point lastpublish;
    Clock::time_point lastfull;
    bool seated = false; // the guest in Ruva's seat
    Sender guest;
    Clock::time_point guestheard;
    std::vector<Heard> heard; // watchers, by sender
    RelayStreamCounts counts;
};

HostStream &st =
    *new HostStream; // never destroyed: a signal may end the program while it is in use

std::span<const std::uint8_t> view(const std::string &s) {
    return {reinterpret_cast<const std::uint8_t *>(s.data()), s.size()};
}

bool samesender(const Sender &a, const Sender &b) {
    return std::memcmp(a.id, b.id, SENDER_BYTES) == 0;
}

void tellguest(const Sender &to, Reason reason) {
    std::string plain;
    writerelaybyeto(plain, to, reason);
    st.hooks.publish(Channel::toguest, view(plain));
}

void welcomeguest() {
    std::string plain;
    writerelaywelcome(plain, st.guest, st.watch, st.me);
    st.hooks.publish(Channel::toguest, view(plain));
    st.wantpicture = true;
}

void unseat() {
    if (st.seated) {
        st.seated = false;
        st.hooks.seat(false);
    }
}

// Room for `bytes` more in the next message, else what is there goes now.
void makeroom(std::size_t bytes, Clock::time_point now) {
    if (st.changes.size() + st.rest.size() + bytes > MAX_STREAM_PLAIN) {
        relaystreamflush(true, now);
    }
}

void fromguest(const Sender &sender, const RelayMessage &m, Clock::time_point now) {
    if (st.seated && samesender(sender, st.guest)) {
        st.guestheard = now;
        if (m.type == RelayType::hello) {
            welcomeguest(); // the welcome, or the picture, was lost: again
        } else if (m.type == RelayType::key) {
            st.hooks.guestkey(m.key);
        } else if (m.type == RelayType::bye) {
            unseat();
        }
        return;
    }
    if (m.type != RelayType::hello) {
        return; // a guest unseated (silent too long) hears so at its next hello
    }
    if (m.version != RELAY_VERSION) {
        tellguest(sender, Reason::version);
    } else if (!st.seated) {
        st.seated = true;
        st.guest = sender;
        st.guestheard = now;
        st.hooks.seat(true);
        welcomeguest();
    } else if (now - st.lastfull >= FULL_INTERVAL) {
        st.lastfull = now;
        ++st.counts.refusedguests;
        tellguest(sender, Reason::full);
    }
}

void fromwatcher(const Sender &sender, const RelayMessage &m, Clock::time_point now) {
    if (m.type == RelayType::again) {
        st.wantpicture = true;
    }
    auto known = std::find_if(st.heard.begin(), st.heard.end(),
                              [&](const Heard &h) { return samesender(h.sender, sender); });
    if (m.type == RelayType::bye) {
        if (known != st.heard.end()) {
            st.heard.erase(known);
        }
    } else if (known != st.heard.end()) {
        known->at = now;
    } else if (st.heard.size() < MAX_RELAY_WATCHERS) {
        st.heard.push_back({sender, now});
    }
}

} // namespace

void startrelaystream(const RelayStreamHooks &hooks, const RelayCode &join, const RelayCode &watch,
                      const Sender &me) {
    st = HostStream{};
    st.hooks = hooks;
    st.join = join;
    st.watch = watch;
    st.me = me;
}

void relaystreamframe(const std::uint8_t *cells, int x, int y, bool shown) {
    std::uint8_t sent[PICTURE_BYTES];
    std::memcpy(sent, cells, PICTURE_BYTES);
    hidecode(sent, showcode(st.join), std::string_view(st.join.chars, RELAY_CODE_CHARS));
    const int cursorx = shown ? x : 0;
    const int cursory = shown ? y : 0;
    std::string frame;
    writechanges(frame, st.picture, sent);
    if (cursorx != st.cursorx || cursory != st.cursory || shown != st.cursorshown) {
        writecursor(frame, cursorx, cursory, shown);
    }
    if (st.changes.size() + st.rest.size() + frame.size() > MAX_STREAM_PLAIN) {
        st.mustpicture = true; // too much for one message: a picture says it all
        st.changes.clear();
    } else {
        st.changes += frame;
    }
    std::memcpy(st.picture, sent, PICTURE_BYTES);
    st.cursorx = cursorx;
    st.cursory = cursory;
    st.cursorshown = shown;
    if (!st.anyframe) {
        st.anyframe = true;
        st.wantpicture = true;
    }
}

void relaystreamsound(std::uint64_t stamp_us, std::uint16_t hz, Clock::time_point now) {
    makeroom(HEADER_BYTES + 10, now);
    writesound(st.rest, stamp_us, hz);
}

void relaystreamheard(Channel channel, const Sender &sender, std::span<const std::uint8_t> plain,
                      Clock::time_point now) {
    RelayMessage m;
    if (!readrelay(channel, plain, m)) {
        ++st.counts.malformed;
        return;
    }
    if (channel == Channel::guest) {
        fromguest(sender, m, now);
    } else if (channel == Channel::watchers) {
        fromwatcher(sender, m, now);
    }
}

void relaystreamreconnected() {
    st.wantpicture = true;
}

void relaystreamflush(bool open, Clock::time_point now) {
    if (st.seated && now - st.guestheard >= RELAY_SILENCE_WAIT) {
        unseat(); // gone: the computer steers; a hello seats it again
    }
    std::erase_if(st.heard, [&](const Heard &h) { return now - h.at >= WATCHER_FORGET_WAIT; });
    if (!open) {
        st.changes.clear();
        st.rest.clear();
        st.mustpicture = st.anyframe; // dropped: a picture goes once the relay is back
        return;
    }
    const bool picturedue =
        st.anyframe && (st.mustpicture || now - st.lastpicture >= PICTURE_INTERVAL ||
                        (st.wantpicture && now - st.lastpicture >= REQUEST_INTERVAL));
    std::string plain;
    if (picturedue) {
        writepicture(plain, st.picture);
        writecursor(plain, st.cursorx, st.cursory, st.cursorshown);
        st.lastpicture = now;
        st.wantpicture = st.mustpicture = false;
        ++st.counts.pictures;
    } else {
        plain = st.changes;
    }
    st.changes.clear();
    plain += st.rest;
    st.rest.clear();
    if (plain.empty() && now - st.lastpublish >= ALIVE_INTERVAL) {
        writealive(plain);
    }
    if (!plain.empty()) {
        st.hooks.publish(Channel::stream, view(plain));
        ++st.counts.messages;
        st.lastpublish = now;
    }
}

Clock::time_point relaystreamdue() {
    Clock::time_point due = st.lastpublish + ALIVE_INTERVAL;
    if (st.anyframe) {
        due =
            std::min(due, st.lastpicture + (st.wantpicture ? REQUEST_INTERVAL : PICTURE_INTERVAL));
    }
    if (st.seated) {
        due = std::min(due, st.guestheard + RELAY_SILENCE_WAIT);
    }
    return due;
}

void relaystreamsendaway(const RelayCode &fresh, Clock::time_point /*now*/) {
    if (st.seated) {
        tellguest(st.guest, Reason::sentaway);
        unseat();
    }
    st.join = fresh;
}

void relaystreamstop(Clock::time_point now) {
    writebye(st.rest, Reason::quit);
    relaystreamflush(true, now);
    if (st.seated) {
        tellguest(st.guest, Reason::quit);
        unseat();
    }
}

void relaystreamlastwords(std::string &stream, std::string &toguest) {
    stream.clear();
    toguest.clear();
    writebye(stream, Reason::quit);
    if (st.seated) {
        writerelaybyeto(toguest, st.guest, Reason::quit);
    }
}

RelayStreamCounts relaystreamcounts() {
    RelayStreamCounts c = st.counts;
    c.guest = st.seated;
    c.watchers = static_cast<int>(st.heard.size());
    return c;
}

} // namespace tavoline::net

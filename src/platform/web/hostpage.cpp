#include "platform/web/hostpage.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <emscripten.h>
#include <span>
#include <vector>

#include "platform/net/address.h"
#include "platform/net/code.h"
#include "platform/net/relaystream.h"
#include "platform/pc/companion.h"
#include "platform/pc/keys.h"
#include "platform/platform.h"

// The page's side (hostpage.js): the links beside the board, and what the page sends as it closes.
// clang-format off
// NOLINTBEGIN
EM_JS(int, page_cancrypt, (), {
    return typeof crypto !== 'undefined' && crypto.subtle && window.isSecureContext ? 1 : 0;
});
EM_JS(char *, page_here, (), {
    return stringToNewUTF8(location.href.split(/[?#]/)[0]);
});
EM_JS(void, page_hostlinks, (const char *join, const char *watch, const char *joinline,
                             const char *watchline), {
    Module.tavolinehost.links(UTF8ToString(join), UTF8ToString(watch), UTF8ToString(joinline),
                              UTF8ToString(watchline));
});
EM_JS(void, page_hostseat, (int guest), { Module.tavolinehost.seat(guest !== 0); });
// The carrier of the stream (hostpage.js): the relay's connection and the sealing.
EM_JS(void, relay_start, (const char *url, const char *join, const char *watch,
                          const unsigned char *me), {
    Module.tavolinehost.relay.start(UTF8ToString(url), UTF8ToString(join), UTF8ToString(watch),
                                    HEAPU8.slice(me, me + 8));
});
EM_JS(int, relay_status, (), { return Module.tavolinehost.relay.status(); });
EM_JS(int, relay_connections, (), { return Module.tavolinehost.relay.connections(); });
EM_JS(void, relay_publish, (int channel, const unsigned char *bytes, int n), {
    Module.tavolinehost.relay.publish(String.fromCharCode(channel), HEAPU8.slice(bytes, bytes + n));
});
// The next message opened on a back channel: its channel ('g' or 'w', 0 for none), its sender's
// 8 bytes at `sender`, its plain text's length (at most `max` bytes at `plain`).
EM_JS(int, relay_take, (unsigned char *sender, unsigned char *plain, int max, int *size), {
    const m = Module.tavolinehost.relay.take();
    if (!m) return 0;
    HEAPU8.set(m.sender, sender);
    const n = Math.min(m.plain.length, max);
    HEAPU8.set(m.plain.subarray(0, n), plain);
    HEAP32[size >> 2] = n;
    return m.channel.charCodeAt(0);
});
EM_JS(void, relay_rejoin, (const char *join), { Module.tavolinehost.relay.rejoin(UTF8ToString(join)); });
EM_JS(void, relay_lastwords, (const unsigned char *stream, int streamsize,
                              const unsigned char *toguest, int toguestsize), {
    Module.tavolinehost.relay.lastwords(HEAPU8.slice(stream, stream + streamsize),
                                        HEAPU8.slice(toguest, toguest + toguestsize));
});
EM_JS(void, relay_close, (), { Module.tavolinehost.relay.close(); });
// NOLINTEND
// clang-format on

namespace tavoline::web {

namespace {

constexpr std::uint16_t SEND_AWAY_KEY = pc::extended(pc::SCAN_F1 + 8); // F9
// How long the relay has to answer the first connection; how often the page looks meanwhile.
constexpr auto CONNECT_WAIT = std::chrono::seconds(10);
constexpr int START_ROUND_MS = 10;

struct HostPage {
    net::RelayAddress relay;
    std::string nats; // the relay as the program's command lines name it
    std::string here; // the page's own address, without its query and fragment
    net::RelayCode join;
    net::RelayCode watch;
    char joinline[128] = {};
    char watchline[128] = {};
    char joinlink[512] = {};
    char watchlink[512] = {};
    net::Clock::time_point now;
    bool seated = false; // as the links and the last words last said
    int connections = 0; // the carrier's, as last seen
};

HostPage hp;

void makelines() {
    std::snprintf(hp.joinline, sizeof hp.joinline, "tavoline --join --relay %s --code %s",
                  hp.nats.c_str(), net::showcode(hp.join).c_str());
    std::snprintf(hp.watchline, sizeof hp.watchline, "tavoline --watch --relay %s --code %s",
                  hp.nats.c_str(), net::showcode(hp.watch).c_str());
    std::snprintf(hp.joinlink, sizeof hp.joinlink, "%s#relay=%s&join=%s", hp.here.c_str(),
                  hp.relay.web.c_str(), net::showcode(hp.join).c_str());
    std::snprintf(hp.watchlink, sizeof hp.watchlink, "%s#relay=%s&watch=%s", hp.here.c_str(),
                  hp.relay.web.c_str(), net::showcode(hp.watch).c_str());
    page_hostlinks(hp.joinlink, hp.watchlink, hp.joinline, hp.watchline);
}

// The byes sealed ahead for the page's closing, made again when who sits in Ruva's seat changes.
void sealahead() {
    hp.seated = net::relaystreamcounts().guest;
    std::string stream;
    std::string toguest;
    net::relaystreamlastwords(stream, toguest);
    relay_lastwords(
        reinterpret_cast<const unsigned char *>(stream.data()), static_cast<int>(stream.size()),
        reinterpret_cast<const unsigned char *>(toguest.data()), static_cast<int>(toguest.size()));
    page_hostseat(hp.seated ? 1 : 0);
}

// The stream's hooks: what it publishes goes to the carrier; the seat is the guest's queue's.
void publish(net::Channel channel, std::span<const std::uint8_t> plain) {
    relay_publish(static_cast<int>(channel), plain.data(), static_cast<int>(plain.size()));
}

// What the stream has gathered, published; a relay reached again gets a picture.
void flush(net::Clock::time_point now) {
    if (const int made = relay_connections(); made != hp.connections) {
        hp.connections = made;
        net::relaystreamreconnected();
    }
    net::relaystreamflush(relay_status() == 1, now);
}

void prepare(pc::Watched & /*w*/, net::Clock::time_point &due) {
    flush(net::Clock::now());
    due = std::min(due, net::relaystreamdue());
}

bool handle(const pc::Watched & /*w*/, net::Clock::time_point now) {
    net::Sender sender;
    std::vector<std::uint8_t> plain(net::MAX_RELAY_PAYLOAD);
    int size = 0;
    while (const int channel =
               relay_take(sender.id, plain.data(), static_cast<int>(plain.size()), &size)) {
        net::relaystreamheard(static_cast<net::Channel>(channel), sender,
                              std::span(plain.data(), static_cast<std::size_t>(size)), now);
    }
    net::seatwait(now);
    hp.now = now;
    flush(now);
    if (net::relaystreamcounts().guest != hp.seated) {
        sealahead();
    }
    return false; // the host's frames are the game's
}

void frame(const unsigned char *cells, int x, int y, bool shown, net::Clock::time_point /*now*/) {
    net::relaystreamframe(cells, x, y, shown);
}

void sound(net::Clock::time_point at, std::uint16_t hz) {
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(at.time_since_epoch());
    net::relaystreamsound(static_cast<std::uint64_t>(us.count() < 0 ? 0 : us.count()), hz, at);
}

// F9 (or the page's button) sends the guest away: a fresh join code, the links made again and the
// join line on the screen written with it.
bool key(std::uint16_t key) {
    if (key != SEND_AWAY_KEY) {
        return false;
    }
    net::RelayCode fresh;
    if (net::makecode(fresh)) {
        const std::string before = hp.joinline;
        const std::string linkbefore = hp.joinlink;
        hp.join = fresh;
        net::relaystreamsendaway(fresh, hp.now); // the bye sealed with the join code before
        relay_rejoin(std::string(fresh.chars, net::RELAY_CODE_CHARS).c_str());
        makelines();
        unsigned char *const cells = cellmemory(VIDSEG_COLOR);
        net::redrawtext(cells, before, hp.joinline);
        net::redrawtext(cells, linkbefore, hp.joinlink);
        sealahead();
    }
    return true;
}

void stop() {
    net::relaystreamstop(net::Clock::now());
    relay_close();
}

constexpr pc::Companion HOST_PAGE_COMPANION = {
    .prepare = prepare,
    .handle = handle,
    .frame = frame,
    .sound = sound,
    .read = net::seatread,
    .stop = stop,
    .key = key,
};

} // namespace

bool starthostpage(const std::string &relay, const net::Seat &seat, std::string &why) {
    if (page_cancrypt() == 0) {
        why = "this page cannot host: the browser seals a relay's messages only for a page of "
              "https, of this machine (localhost) or of a file, and this one is none";
        return false;
    }
    if (!net::parsewebrelayaddress(relay, hp.relay, why)) {
        return false;
    }
    char *const here = page_here();
    hp.here = here;
    std::free(here);
    hp.nats = net::showrelay(
        {.host = hp.relay.host, .port = net::RELAY_PORT, .tls = hp.relay.tls, .web = {}});
    net::lendseat(seat);
    net::startguestseat(nullptr);
    net::Sender me;
    if (!net::makecode(hp.join) || !net::makecode(hp.watch) ||
        !net::randombytes(me.id, net::SENDER_BYTES)) {
        why = "cannot make the codes: the browser gives no random bytes";
        return false;
    }
    const std::string join(hp.join.chars, net::RELAY_CODE_CHARS);
    const std::string watch(hp.watch.chars, net::RELAY_CODE_CHARS);
    relay_start(hp.relay.web.c_str(), join.c_str(), watch.c_str(), me.id);
    // The first connection, waited for, as the program's is (the codes stretched meanwhile).
    const net::Clock::time_point until = net::Clock::now() + CONNECT_WAIT;
    while (relay_status() == 0 && net::Clock::now() < until) {
        emscripten_sleep(START_ROUND_MS);
    }
    if (relay_status() != 1) {
        relay_close();
        why = "cannot reach the relay " + hp.relay.web + ": no answer";
        return false;
    }
    hp.connections = relay_connections();
    net::startrelaystream({publish, net::seatrelayguest, net::relayguestkey}, hp.join, hp.watch,
                          me);
    hp.now = net::Clock::now();
    makelines();
    sealahead();
    pc::attach(&HOST_PAGE_COMPANION);
    return true;
}

const char *hostjoinline() {
    return hp.joinline;
}

const char *hostwatchline() {
    return hp.watchline;
}

const char *hostjoinlink() {
    return hp.joinlink;
}

const char *hostwatchlink() {
    return hp.watchlink;
}

} // namespace tavoline::web

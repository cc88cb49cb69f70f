#include "platform/web/hostpage.h"

#include <cstdio>
#include <cstdlib>
#include <emscripten.h>

#include "platform/net/address.h"
#include "platform/net/code.h"
#include "platform/net/relayhost.h"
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
EM_JS(void, page_lastwords, (const unsigned char *bytes, int n), {
    Module.tavolinehost.lastwords(HEAPU8.slice(bytes, bytes + n));
});
// NOLINTEND
// clang-format on

namespace tavoline::web {

namespace {

constexpr std::uint16_t SEND_AWAY_KEY = pc::extended(pc::SCAN_F1 + 8); // F9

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
    hp.seated = net::relayhostcounts().guest;
    const std::string words = net::relayhostlastwords();
    page_lastwords(reinterpret_cast<const unsigned char *>(words.data()),
                   static_cast<int>(words.size()));
    page_hostseat(hp.seated ? 1 : 0);
}

void prepare(pc::Watched &w, net::Clock::time_point &due) {
    w.count += net::relayhostwatch(w.fds + w.count, pc::MAX_WATCHED - w.count, due);
}

bool handle(const pc::Watched &w, net::Clock::time_point now) {
    net::relayhosthandle(w.fds, w.count, now);
    net::seatwait(now);
    hp.now = now;
    if (net::relayhostcounts().guest != hp.seated) {
        sealahead();
    }
    return false; // the host's frames are the game's
}

void frame(const unsigned char *cells, int x, int y, bool shown, net::Clock::time_point now) {
    net::relayhostframe(cells, x, y, shown, now);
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
        net::relaysendguestaway(fresh, hp.now);
        makelines();
        unsigned char *const cells = cellmemory(VIDSEG_COLOR);
        net::redrawtext(cells, before, hp.joinline);
        net::redrawtext(cells, linkbefore, hp.joinlink);
        sealahead();
    }
    return true;
}

void stop() {
    net::stoprelayhost();
}

constexpr pc::Companion HOST_PAGE_COMPANION = {
    .prepare = prepare,
    .handle = handle,
    .frame = frame,
    .sound = net::relayhostsound,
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
    if (!net::makecode(hp.join) || !net::makecode(hp.watch)) {
        why = "cannot make the codes: the browser gives no random bytes";
        return false;
    }
    if (!net::startrelayhost(hp.relay, hp.join, hp.watch, why)) {
        return false;
    }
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

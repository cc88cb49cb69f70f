#include "platform/net/netgame.h"

#include <cstdio>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <type_traits>
#include <unistd.h>
#include <utility>
#include <vector>

#include "platform/net/door.h"
#include "platform/net/host.h"
#include "platform/net/http.h"
#include "platform/net/relayhost.h"
#include "platform/net/relaylink.h"
#include "platform/net/remote.h"
#include "platform/net/remotescreen.h"
#include "platform/pc/backend.h"
#include "platform/pc/companion.h"
#include "platform/pc/keys.h"
#include "platform/pc/speaker.h"
#include "platform/platform.h"

namespace tavoline::net {

static_assert(std::is_same_v<Clock, pc::Clock>, "the network runs on the machine's clock");
static_assert(MAX_HOST_FDS <= pc::MAX_WATCHED,
              "the machine's waits watch every descriptor of the host's");

namespace {

// ---- The host ----

struct Hosting {
    std::string address; // as shown in the command lines
    Code join;
    Code watch;
    // The command lines, kept here for the title to show: the join line changes when the host
    // sends the guest away.
    char joinline[128] = {};
    char watchline[128] = {};
    char joinlink[256] = {}; // the same for a browser: the page with the code in the fragment
    char watchlink[256] = {};
    pc::Clock::time_point now; // of the last wait
    // Through a relay: its address, the page's file and the relay's WebSocket address for its
    // links, and the relay's codes.
    bool relayed = false;
    std::string page;
    std::string web;
    RelayCode relayjoin;
    RelayCode relaywatch;
    bool seated = false; // a guest had Ruva's seat at the last wait
};

Hosting hosting;

constexpr std::uint16_t SEND_AWAY_KEY = pc::extended(pc::SCAN_F1 + 8); // F9

void makeline(char (&line)[128], const char *option, const Code &code) {
    std::snprintf(line, sizeof line, "tavoline %s %s --code %s", option, hosting.address.c_str(),
                  showcode(code).c_str());
}

void makelink(char (&line)[256], const char *role, const Code &code) {
    std::snprintf(line, sizeof line, "http://%s/#%s=%s", hosting.address.c_str(), role,
                  showcode(code).c_str());
}

// Through a relay: "tavoline --join --relay nats://HOST:PORT --code ..." and the page's link with
// the relay's WebSocket address and the code in the fragment.
void makerelayline(char (&line)[128], const char *option, const RelayCode &code) {
    std::snprintf(line, sizeof line, "tavoline %s --relay %s --code %s", option,
                  hosting.address.c_str(), showcode(code).c_str());
}

void makerelaylink(char (&line)[256], const char *role, const RelayCode &code) {
    std::snprintf(line, sizeof line, "%s#relay=%s&%s=%s", hosting.page.c_str(), hosting.web.c_str(),
                  role, showcode(code).c_str());
}

void makelines() {
    if (hosting.relayed) {
        makerelayline(hosting.joinline, "--join", hosting.relayjoin);
        makerelayline(hosting.watchline, "--watch", hosting.relaywatch);
        makerelaylink(hosting.joinlink, "join", hosting.relayjoin);
        makerelaylink(hosting.watchlink, "watch", hosting.relaywatch);
        return;
    }
    makeline(hosting.joinline, "--join", hosting.join);
    makeline(hosting.watchline, "--watch", hosting.watch);
    makelink(hosting.joinlink, "join", hosting.join);
    makelink(hosting.watchlink, "watch", hosting.watch);
}

void hostprepare(pc::Watched &w, pc::Clock::time_point &due) {
    w.count += hostwatch(w.fds + w.count, pc::MAX_WATCHED - w.count, due);
}

// At each wait, whoever carries the guest's keys.
void seatwaited(pc::Clock::time_point now) {
    hosting.now = now;
    seatwait(now);
    // The host is told, outside the board, that a guest came or left.
    if (const bool seated = guestseated(); seated != hosting.seated) {
        hosting.seated = seated;
        pc::notice(seated ? "a guest joined, steering Ruva" : "the guest left");
    }
}

bool hosthandled(const pc::Watched &w, pc::Clock::time_point now) {
    hosthandle(w.fds, w.count, now);
    seatwaited(now);
    return false; // the host's frames are the game's
}

void hostframed(const unsigned char *cells, int x, int y, bool shown, pc::Clock::time_point now) {
    hostframe(cells, x, y, shown, now);
}

// The join line where the host's screen shows it (the title), written again with the fresh code
// in its place, so that the host sees the new code at once; the same length, the colours kept.
void redrawline(const std::string &before, const std::string &after) {
    redrawtext(cellmemory(VIDSEG_COLOR), before, after);
}

// The host's F9 sends the guest away: Ruva's seat goes to the computer, and the join code is
// made afresh, so that the guest cannot come back with the one it had.
bool hostkey(std::uint16_t key) {
    if (key != SEND_AWAY_KEY) {
        return false;
    }
    const std::string before = hosting.joinline;
    const std::string linkbefore = hosting.joinlink;
    if (hosting.relayed) {
        RelayCode fresh;
        if (!makecode(fresh)) {
            return true;
        }
        hosting.relayjoin = fresh;
        relaysendguestaway(fresh, hosting.now);
    } else {
        Code fresh;
        if (!makecode(fresh)) {
            return true;
        }
        hosting.join = fresh;
        sendguestaway(fresh, hosting.now);
    }
    makelines();
    redrawline(before, hosting.joinline);
    redrawline(linkbefore, hosting.joinlink);
    return true;
}

// The host's end, on every way out of the machine.
void hoststop() {
    stophost(pc::Clock::now());
}

void relayprepare(pc::Watched &w, pc::Clock::time_point &due) {
    w.count += relayhostwatch(w.fds + w.count, pc::MAX_WATCHED - w.count, due);
}

bool relayhandled(const pc::Watched &w, pc::Clock::time_point now) {
    relayhosthandle(w.fds, w.count, now);
    seatwaited(now);
    return false;
}

void relayframed(const unsigned char *cells, int x, int y, bool shown, pc::Clock::time_point now) {
    relayhostframe(cells, x, y, shown, now);
}

void relaystop() {
    stoprelayhost();
}

constexpr pc::Companion RELAY_HOST_COMPANION = {
    .prepare = relayprepare,
    .handle = relayhandled,
    .frame = relayframed,
    .sound = relayhostsound,
    .read = seatread,
    .stop = relaystop,
    .key = hostkey,
};

constexpr pc::Companion HOST_COMPANION = {
    .prepare = hostprepare,
    .handle = hosthandled,
    .frame = hostframed,
    .sound = hostsound,
    .read = seatread,
    .stop = hoststop,
    .key = hostkey,
};

// The address a remote on the same network would type: the one listened on, else the machine's
// first IPv4 address that is not a loopback one, else its first IPv6 one, else its name.
std::string shownhost(const Address &where) {
    if (!where.host.empty() && where.host != "0.0.0.0" && where.host != "::") {
        return where.host;
    }
    std::string v6;
    ifaddrs *all = nullptr;
    if (getifaddrs(&all) == 0) {
        for (const ifaddrs *a = all; a != nullptr; a = a->ifa_next) {
            if (a->ifa_addr == nullptr || (a->ifa_flags & IFF_UP) == 0 ||
                (a->ifa_flags & IFF_LOOPBACK) != 0) {
                continue;
            }
            char text[NI_MAXHOST] = {};
            const int family = a->ifa_addr->sa_family;
            if (family != AF_INET && family != AF_INET6) {
                continue;
            }
            const socklen_t length = family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
            if (getnameinfo(a->ifa_addr, length, text, sizeof text, nullptr, 0, NI_NUMERICHOST) !=
                0) {
                continue;
            }
            if (family == AF_INET) {
                freeifaddrs(all);
                return text;
            }
            if (v6.empty() && std::strchr(text, '%') == nullptr) {
                v6 = text; // a link-local address carries its interface: not for another machine
            }
        }
        freeifaddrs(all);
    }
    if (!v6.empty()) {
        return v6;
    }
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) == 0 && name[0] != '\0') {
        return name;
    }
    return "localhost";
}

// ---- The remote ----

struct Watching {
    std::string why;     // why it ended, for the line on leaving
    bool failed = false; // it ended by a fault, not by the host's quitting or the player's leaving
};

Watching watching;

void remoteprepare(pc::Watched &w, pc::Clock::time_point &due) {
    w.count += remotewatch(w.fds + w.count, pc::MAX_WATCHED - w.count, due);
}

bool remotehandled(const pc::Watched &w, pc::Clock::time_point now) {
    const bool changed = serveremote(w.fds, w.count, now);
    std::string why;
    if (remoteended(why)) {
        watching.why = why;
        // The host quitting or sending the guest away is no failure of the connection's.
        watching.failed = why != reasontext(Reason::quit) && why != reasontext(Reason::sentaway);
        pc::finish(watching.failed ? 1 : 0);
    }
    return changed;
}

void remotestop() {
    pc::soundat(pc::Clock::now(), 0);
    leavehost();
}

constexpr pc::Companion REMOTE_COMPANION = {
    .prepare = remoteprepare,
    .handle = remotehandled,
    .frame = nullptr,
    .sound = nullptr,
    .read = nullptr,
    .stop = remotestop,
    .key = nullptr,
};

// The line on leaving: on the standard output when the remote left or the host quit, as the
// game's own line is; on the standard error when the connection failed. Ended by a signal
// (Ctrl+C, SIGTERM), the remote has left as by its Y.
void remoteleaving() {
    std::fprintf(watching.failed ? stderr : stdout, "tavoline: %s\n",
                 watching.why.empty() ? "left the game" : watching.why.c_str());
}

} // namespace

// The names the page is served under beside numbers and localhost: the one listened on, the one
// the command lines show, the machine's own, and the proxy's given.
void allownames(const Address &where, const std::string &shown, const std::string &publicname) {
    std::vector<std::string> names = {where.host, shown, publicname};
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) == 0 && name[0] != '\0') {
        names.emplace_back(name);
    }
    std::erase(names, std::string());
    allowhostnames(std::move(names));
}

bool hostgame(const Address &where, const Seat &seat, const std::string &publicname,
              std::string &error) {
    lendseat(seat);
    if (!makecode(hosting.join) || !makecode(hosting.watch)) {
        error = "cannot make the codes: the system gives no random bytes";
        return false;
    }
    if (!starthost(where, hosting.join, hosting.watch, error)) {
        return false;
    }
    const std::string shown = shownhost(where);
    hosting.address = showaddress(shown, hostport());
    hosting.now = pc::Clock::now();
    makelines();
    allownames(where, shown, publicname);
    std::string why;
    loadpage(why);
    if (!why.empty()) {
        // Said before the terminal is taken, so that it is still there once the game is over:
        // the title shows the links, and the page they open only says it is missing.
        std::fprintf(stderr, "tavoline: the browser's page is not served: %s\n", why.c_str());
    }
    pc::attach(&HOST_COMPANION);
    return true;
}

bool hostrelaygame(const RelayAddress &relay, const std::string &web, const Seat &seat,
                   std::string &error) {
    lendseat(seat);
    if (!makecode(hosting.relayjoin) || !makecode(hosting.relaywatch)) {
        error = "cannot make the codes: the system gives no random bytes";
        return false;
    }
    if (!startrelayhost(relay, hosting.relayjoin, hosting.relaywatch, error)) {
        return false;
    }
    hosting.relayed = true;
    hosting.address = showrelay(relay);
    const bool v6 = relay.host.find(':') != std::string::npos;
    hosting.web = !web.empty() ? web : v6 ? "wss://[" + relay.host + "]" : "wss://" + relay.host;
    // The page's own file, wherever a remote has it (installed, or a copy on any web server):
    // opened with the part from '#'. A path of this machine's would mean nothing on another.
    hosting.page = "tavoline.html";
    hosting.now = pc::Clock::now();
    makelines();
    pc::attach(&RELAY_HOST_COMPANION);
    return true;
}

bool joinrelaygame(const RelayAddress &relay, Role role, const RelayCode &code, std::string &why) {
    std::unique_ptr<Transport> link = relaylink(relay, role, code, why);
    // Nobody answers a wrong code through a relay: no subject of its has a host.
    return link != nullptr &&
           greetremote(std::move(link), role,
                       "the game at " + showrelay(relay) + " (a wrong code, or the host has gone)",
                       why);
}

const char *joinline() {
    return hosting.joinline;
}

const char *watchline() {
    return hosting.watchline;
}

const char *joinlink() {
    return hosting.joinlink;
}

const char *watchlink() {
    return hosting.watchlink;
}

bool joingame(const Address &address, Role role, const Code &code, const char *program,
              std::string &why) {
    return connectremote(address, role, code, program, why);
}

void runremote(Role role, RuvaKey ruvakey) {
    startremotescreen(role, ruvakey);
    pc::atleaving(remoteleaving);
    pc::attach(&REMOTE_COMPANION);
    composeremote();
    for (;;) {
        bool extended = false;
        const int code = readremotekey(extended);
        if (remotekey(code, extended)) {
            watching.why = LEFT_TEXT;
            pc::finish(0);
        }
    }
}

} // namespace tavoline::net

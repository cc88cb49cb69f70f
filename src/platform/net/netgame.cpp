#include "platform/net/netgame.h"

#include <cstdio>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/net/host.h"
#include "platform/net/remote.h"
#include "platform/pc/backend.h"
#include "platform/pc/companion.h"
#include "platform/pc/keys.h"
#include "platform/pc/speaker.h"
#include "platform/platform.h"

namespace tavoline::net {

namespace {

constexpr int KEY_ESC = 27;

// ---- The host ----

struct Hosting {
    Seat seat{};
    std::string address; // as shown in the command lines
    Code join;
    Code watch;
};

Hosting hosting;

void hostprepare(pc::Watched &w, pc::Clock::time_point &due) {
    w.count += hostwatch(w.fds + w.count, pc::MAX_WATCHED - w.count, due);
}

bool hosthandled(const pc::Watched &w, pc::Clock::time_point now) {
    hosthandle(w.fds, w.count, now);
    // The guest's keys join the host's in the key buffer as they come, as a second player's at
    // the same keyboard would; on the way into play they wait for it, and out of play they would
    // answer the host's boxes, and are dropped.
    const SeatOpen open = hosting.seat.open != nullptr ? hosting.seat.open() : SeatOpen::no;
    if (open != SeatOpen::soon) {
        for (std::uint16_t key = takeguestkey(); key != 0; key = takeguestkey()) {
            if (open == SeatOpen::now) {
                pc::pushkey(key);
            }
        }
    }
    return false; // the host's frames are the game's
}

void hostframed(const unsigned char *cells, int x, int y, bool shown, pc::Clock::time_point now) {
    hostframe(cells, x, y, shown, now);
}

// At a read of the game's kbhit with no guest seated and no key waiting, the computer presses
// Ruva's key: the switch between guest and computer always falls on a read.
void hostread() {
    if (guestseated() || pc::keywaiting() || hosting.seat.open == nullptr ||
        hosting.seat.open() != SeatOpen::now || hosting.seat.computerkey == nullptr) {
        return;
    }
    const std::uint16_t key = hosting.seat.computerkey();
    if (key != 0) {
        pc::pushkey(key);
    }
}

constexpr pc::Companion HOST_COMPANION = {
    .prepare = hostprepare,
    .handle = hosthandled,
    .frame = hostframed,
    .sound = hostsound,
    .read = hostread,
    .stop = stophost,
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
    Role role = Role::watcher;
    bool asking = false; // "Leave (Y/N)?" is shown over the host's picture
    std::string why;     // why it ended, for the line on leaving
    bool failed = false; // it ended by a fault, not by the host's quitting or the player's leaving
};

Watching watching;

constexpr int BOX_LEFT = 25; // the box's columns and rows, from 0, as the game's own boxes
constexpr int BOX_TOP = 11;
constexpr int BOX_COLS = 30;
constexpr int BOX_ROWS = 3;
constexpr unsigned char BOX_ATTRIBUTE = 0x6E; // yellow on brown
constexpr const char *BOX_TEXT = "      Leave (Y/N)?        ";

void putcell(unsigned char *cells, int col, int row, unsigned char ch) {
    cells[(row * 80 + col) * 2] = ch;
    cells[(row * 80 + col) * 2 + 1] = BOX_ATTRIBUTE;
}

// The host's picture into the cell memory, with the box over it while it is asked.
void compose() {
    const View &view = remoteview();
    unsigned char *cells = cellmemory(VIDSEG_COLOR);
    std::memcpy(cells, view.cells, PICTURE_BYTES);
    if (watching.asking) {
        for (int r = 0; r < BOX_ROWS; ++r) {
            for (int c = 0; c < BOX_COLS; ++c) {
                const bool top = r == 0;
                const bool bottom = r == BOX_ROWS - 1;
                const bool left = c == 0;
                const bool right = c == BOX_COLS - 1;
                unsigned char ch = ' ';
                if ((top || bottom) && (left || right)) {
                    ch = top ? (left ? 0xC9 : 0xBB) : (left ? 0xC8 : 0xBC);
                } else if (top || bottom) {
                    ch = 0xCD;
                } else if (left || right) {
                    ch = 0xBA;
                } else if (c - 2 >= 0 && static_cast<std::size_t>(c - 2) < std::strlen(BOX_TEXT)) {
                    ch = static_cast<unsigned char>(BOX_TEXT[c - 2]);
                }
                putcell(cells, BOX_LEFT + c, BOX_TOP + r, ch);
            }
        }
        gotoxy(80, 25); // hidden while the box asks
    } else if (view.shown) {
        gotoxy(view.x, view.y);
    } else {
        gotoxy(80, 25);
    }
}

void remotesound(pc::Clock::time_point at, std::uint16_t hz) {
    pc::soundat(at, hz);
}

void remoteprepare(pc::Watched &w, pc::Clock::time_point &due) {
    w.count += remotewatch(w.fds + w.count, pc::MAX_WATCHED - w.count, due);
}

bool remotehandled(const pc::Watched &w, pc::Clock::time_point now) {
    remotehandle(w.fds, w.count, now, remotesound);
    const bool changed = viewchanged();
    if (changed) {
        compose();
    }
    std::string why;
    if (remoteended(why)) {
        watching.why = why;
        watching.failed = why != reasontext(Reason::quit);
        pc::finish(watching.failed ? 1 : 0);
    }
    return changed;
}

void remotestop() {
    pc::soundat(pc::Clock::now(), 0);
    closeremote();
}

constexpr pc::Companion REMOTE_COMPANION = {
    .prepare = remoteprepare,
    .handle = remotehandled,
    .frame = nullptr,
    .sound = nullptr,
    .read = nullptr,
    .stop = remotestop,
};

// The line on leaving: on the standard output when the remote left or the host quit, as the
// game's own line is; on the standard error when the connection failed. Ended by a signal
// (Ctrl+C, SIGTERM), the remote has left as by its Y.
void remoteleaving() {
    std::fprintf(watching.failed ? stderr : stdout, "tavoline: %s\n",
                 watching.why.empty() ? "left the game" : watching.why.c_str());
}

// A key of the guest's that the host takes (it maps them onto Ruva's keys): the arrows, W A S D
// and P; 0 for any other.
std::uint16_t guestkey(int code, bool extended) {
    if (extended) {
        return code == pc::SCAN_UP || code == pc::SCAN_DOWN || code == pc::SCAN_LEFT ||
                       code == pc::SCAN_RIGHT
                   ? static_cast<std::uint16_t>(pc::EXTENDED | code)
                   : 0;
    }
    switch (code) {
    case 'w':
    case 'a':
    case 's':
    case 'd':
    case 'p':
    case 'W':
    case 'A':
    case 'S':
    case 'D':
    case 'P':
        return static_cast<std::uint16_t>(code);
    default:
        return 0;
    }
}

} // namespace

bool hostgame(const Address &where, const Seat &seat, std::string &error) {
    hosting.seat = seat;
    if (!makecode(hosting.join) || !makecode(hosting.watch)) {
        error = "cannot make the codes: the system gives no random bytes";
        return false;
    }
    if (!starthost(where, hosting.join, hosting.watch, error)) {
        return false;
    }
    hosting.address = showaddress(shownhost(where), hostport());
    pc::attach(&HOST_COMPANION);
    return true;
}

std::string joinline() {
    return "tavoline --join " + hosting.address + " --code " + showcode(hosting.join);
}

std::string watchline() {
    return "tavoline --watch " + hosting.address + " --code " + showcode(hosting.watch);
}

bool joingame(const Address &address, Role role, const Code &code, const char *program,
              std::string &why) {
    return connectremote(address, role, code, program, why);
}

void runremote(Role role) {
    watching.role = role;
    pc::atleaving(remoteleaving);
    pc::attach(&REMOTE_COMPANION);
    compose();
    for (;;) {
        int code = getch();
        const bool extended = code == 0;
        if (extended) {
            code = getch();
        }
        if (watching.asking) {
            if (!extended && (code == 'y' || code == 'Y')) {
                watching.why = "left the game";
                pc::finish(0);
            }
            if (!extended && (code == 'n' || code == 'N' || code == KEY_ESC)) {
                watching.asking = false;
                compose();
            }
            continue;
        }
        if (!extended && code == KEY_ESC) {
            watching.asking = true;
            compose();
            continue;
        }
        if (role == Role::guest) {
            const std::uint16_t key = guestkey(code, extended);
            if (key != 0) {
                sendkey(key);
            }
        }
    }
}

} // namespace tavoline::net

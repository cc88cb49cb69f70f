#include "platform/web/remotepage.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <emscripten.h>
#include <memory>
#include <poll.h>
#include <string>
#include <utility>

#include "platform/net/remote.h"
#include "platform/net/remotescreen.h"
#include "platform/net/transport.h"
#include "platform/pc/backend.h"
#include "platform/pc/companion.h"
#include "platform/pc/speaker.h"
#include "platform/platform.h"
#include "platform/web/lines.h"
#include "platform/web/web.h"

// The page's WebSocket: opened to the host that served the page, on the door's fixed path; what
// it receives waits in a queue of binary messages until the remote's loop takes it.
// clang-format off
// NOLINTBEGIN
EM_JS(char *, page_fragment, (), {
    // A page at the root of a host's port (not a file, not another server's file) is the host's.
    const served = (location.protocol === 'http:' || location.protocol === 'https:') &&
                   location.pathname === '/';
    const hash = location.hash;
    // The code is read once, then taken out of the address, and so out of the browser's history
    // and of what a reload or a shared address carries; the rest stays (#join, #relay=URL&join).
    let kept = hash;
    for (const role of ["join", "watch"]) {
        const at = hash.lastIndexOf(role + "=");
        if (at > 0 && (hash[at - 1] === "#" || hash[at - 1] === "&")) kept = hash.slice(0, at + role.length);
    }
    if (kept !== hash) {
        try {
            history.replaceState(history.state, "", location.pathname + location.search + kept);
        } catch (e) { /* an address the page may not rewrite: it keeps the code */ }
    }
    return stringToNewUTF8((served ? 'host' : 'file') + hash);
});
EM_JS(void, page_remote, (int role), { Module.tavoline.remote(role); });
EM_JS(char *, page_fieldcode, (), { return stringToNewUTF8(Module.tavoline.fieldcode()); });
EM_JS(void, socket_open, (), {
    const url = (location.protocol === 'https:' ? 'wss://' : 'ws://') + location.host + '/tavoline';
    const s = { ws: null, inbox: [], closed: false, broken: false };
    Module.tavolinesocket = s;
    Module.tavolinesocketopened = false;
    try {
        s.ws = new WebSocket(url);
    } catch (e) {
        s.broken = true;
        return;
    }
    s.ws.binaryType = 'arraybuffer';
    // Each event ends the game's sleep, so that the remote's loop takes it at once.
    const wake = () => { if (Module.tavoline && Module.tavoline.wake) Module.tavoline.wake(); };
    s.ws.onmessage = (e) => { if (e.data instanceof ArrayBuffer) s.inbox.push(new Uint8Array(e.data)); wake(); };
    s.ws.onopen = () => { Module.tavolinesocketopened = true; };
    s.ws.onclose = () => { s.closed = true; wake(); };
    s.ws.onerror = () => { s.broken = true; wake(); };
});
EM_JS(int, socket_waiting, (), {
    const s = Module.tavolinesocket;
    return s && (s.inbox.length > 0 || s.closed || s.broken) ? 1 : 0;
});
// Through a relay (relay.js): the same face, the host's stream opened into the game's protocol.
EM_JS(int, relay_possible, (), { return Module.tavolinerelay.possible() ? 1 : 0; });
EM_JS(void, relay_open, (const char *url, const char *role, const char *code), {
    Module.tavolinesocketopened = false;
    Module.tavolinesocket = Module.tavolinerelay.start(UTF8ToString(url), UTF8ToString(role),
                                                       UTF8ToString(code));
});
EM_JS(int, socket_opened, (), { return Module.tavolinesocketopened ? 1 : 0; });
EM_JS(int, socket_receive, (unsigned char *into, int max), {
    const s = Module.tavolinesocket;
    if (!s) return -2;
    let n = 0;
    while (n < max && s.inbox.length > 0) {
        const chunk = s.inbox[0];
        const take = Math.min(chunk.length, max - n);
        HEAPU8.set(chunk.subarray(0, take), into + n);
        n += take;
        if (take === chunk.length) s.inbox.shift();
        else s.inbox[0] = chunk.subarray(take);
    }
    if (n > 0) return n;
    return s.broken ? -2 : s.closed ? -1 : 0;
});
EM_JS(int, socket_send, (const unsigned char *bytes, int n), {
    const s = Module.tavolinesocket;
    if (!s || s.broken || s.closed) return -2;
    // Connecting, or the browser holds much unsent: the bytes wait in the remote's own queue.
    if (s.ws.readyState === 0 || s.ws.bufferedAmount > 65536) return 0;
    if (s.ws.readyState !== 1) return -2;
    s.ws.send(HEAPU8.slice(bytes, bytes + n));
    return n;
});
EM_JS(void, socket_close, (), {
    const s = Module.tavolinesocket;
    if (s && s.ws) {
        try { s.ws.close(1000); } catch (e) { /* closed already */ }
    }
    Module.tavolinesocket = null;
});
// NOLINTEND
// clang-format on

namespace tavoline::web {

namespace {

constexpr std::size_t CODE_TYPED_CHARS = 16;
constexpr int KEY_BACKSPACE = 8;
constexpr int KEY_ENTER = 13;

// A remote page through a relay: the address's relay and code (#relay=URL&join=CODE).
struct Relayed {
    bool relayed = false;
    std::string url;
    net::RelayCode code;
};
Relayed relayed;

// How long the host may be silent through a relay: room for its restart (net/remote.h).
constexpr auto RELAY_PATIENCE = net::RELAY_SILENCE_WAIT;

// The browser's WebSocket as the remote's transport: no descriptors; always worth a try.
class PageSocket final : public net::Transport {
  public:
    explicit PageSocket(net::Role role) {
        if (relayed.relayed) {
            relay_open(relayed.url.c_str(), role == net::Role::guest ? "join" : "watch",
                       std::string(relayed.code.chars, net::RELAY_CODE_CHARS).c_str());
        } else {
            socket_open();
        }
    }
    ~PageSocket() override { PageSocket::close(); }
    int watch(pollfd * /*fds*/, int /*max*/, bool /*sending*/) const override { return 0; }
    short ready(const pollfd * /*fds*/, int /*count*/) const override { return POLLIN | POLLOUT; }
    net::Io send(std::span<const std::uint8_t> bytes, std::size_t &count) override {
        count = 0;
        if (bytes.empty()) {
            return net::Io::moved;
        }
        const int n = socket_send(bytes.data(), static_cast<int>(bytes.size()));
        if (n < 0) {
            return net::Io::broken;
        }
        count = static_cast<std::size_t>(n);
        return n > 0 ? net::Io::moved : net::Io::wait;
    }
    net::Io receive(std::span<std::uint8_t> into, std::size_t &count) override {
        count = 0;
        const int n = socket_receive(into.data(), static_cast<int>(into.size()));
        if (n > 0) {
            count = static_cast<std::size_t>(n);
            return net::Io::moved;
        }
        return n == 0 ? net::Io::wait : n == -1 ? net::Io::closed : net::Io::broken;
    }
    void finish() override {}
    net::Clock::duration patience() const override {
        return relayed.relayed ? net::Clock::duration(RELAY_PATIENCE)
                               : net::Clock::duration::zero();
    }
    void close() override {
        if (open_) {
            socket_close();
        }
        open_ = false;
    }

  private:
    bool open_ = true;
};

// Asks on the screen for what the address did not give: the role, then the code.
void askfor(net::Role &role, net::Code &code, bool askrole) {
    std::string problem;
    for (;;) {
        clearlines();
        int row = 2;
        putline(row++, "Tavoline: a game hosted here.");
        if (!problem.empty()) {
            putline(++row, problem);
            ++row;
        }
        if (askrole) {
            putline(++row, "Join the game (J), or watch it (W)?");
            gotoxy(37, row);
            bool extended = false;
            const int key = net::readremotekey(extended);
            if (extended || (key != 'j' && key != 'J' && key != 'w' && key != 'W')) {
                continue;
            }
            role = key == 'j' || key == 'J' ? net::Role::guest : net::Role::watcher;
            ++row;
        }
        const std::string prompt =
            role == net::Role::guest ? "The join code: " : "The watch code: ";
        std::string typed;
        for (;;) {
            putline(row + 1, prompt + typed);
            gotoxy(static_cast<int>(prompt.size() + typed.size()) + 1, row + 1);
            bool extended = false;
            const int key = net::readremotekey(extended);
            if (extended) {
                continue;
            }
            if (key == KEY_ENTER) {
                // A code sent from the page's field (a touch screen's) is the line typed.
                char *const field = page_fieldcode();
                if (field[0] != '\0') {
                    typed = std::string(field).substr(0, CODE_TYPED_CHARS);
                }
                std::free(field);
                break;
            }
            if (key == KEY_BACKSPACE && !typed.empty()) {
                typed.pop_back();
            } else if (key > ' ' && key < 0x7F && typed.size() < CODE_TYPED_CHARS) {
                typed += static_cast<char>(key);
            }
        }
        if (net::parsecode(typed, code)) {
            return;
        }
        problem = "That is not a code: ten letters and digits, as the host shows it.";
    }
}

// The remote's connection as the machine's companion, served at its waits as the native remote's
// is: the page's sleep ends at a message (the socket wakes it), at a key, or when the remote is
// due to send its alive. Its end ends the wait the player is in.
struct RemoteEnded {};

void remoteprepare(pc::Watched &watched, pc::Clock::time_point &due) {
    watched.count +=
        net::remotewatch(watched.fds + watched.count, pc::MAX_WATCHED - watched.count, due);
    if (socket_waiting() != 0) {
        due = std::min(due, pc::Clock::now()); // it came before the sleep began
    }
}

bool remotehandled(const pc::Watched &watched, pc::Clock::time_point now) {
    const bool changed = net::serveremote(watched.fds, watched.count, now);
    std::string why;
    if (net::remoteended(why)) {
        throw RemoteEnded{};
    }
    return changed;
}

constexpr pc::Companion REMOTE_COMPANION = {
    .prepare = remoteprepare,
    .handle = remotehandled,
    .frame = nullptr,
    .sound = nullptr,
    .read = nullptr,
    .stop = nullptr,
    .key = nullptr,
};

// The companion attached while it lives, on every way out.
struct Served {
    Served() { pc::attach(&REMOTE_COMPANION); }
    ~Served() { pc::attach(nullptr); }
    Served(const Served &) = delete;
    Served &operator=(const Served &) = delete;
};

// One connection, until it ends; the line that says why. The native remote's screen and loop:
// the player's keys read as they come, the connection served at the waits for them.
std::string playremote(net::Role role, const net::Code &code, net::RuvaKey ruvakey) {
    if (relayed.relayed && relay_possible() == 0) {
        // Nothing is ever sent unsealed: without WebCrypto there is no relay.
        return "this page cannot use a relay: the browser seals only on https://, loopback and "
               "file:// pages";
    }
    // The page answers the host's questions with nothing of its own: it says they are the host's.
    page_remote(role == net::Role::guest ? 1 : 2);
    net::startremote(std::make_unique<PageSocket>(role), role, code, pc::Clock::now());
    net::startremotescreen(role, ruvakey);
    clearlines();
    putline(1, "Connecting to the host...");
    std::string why;
    try {
        const Served served;
        while (!net::remoteended(why)) {
            bool extended = false;
            const int key = net::readremotekey(extended);
            if (net::remotekey(key, extended)) {
                net::leavehost();
                return net::LEFT_TEXT;
            }
        }
    } catch (const RemoteEnded &) {
        (void)net::remoteended(why);
    }
    net::leavehost();
    // A socket that never opened was refused (the host has quit, or is not there): the browser
    // tells the page no more than that.
    if (socket_opened() == 0) {
        return "the host cannot be reached (it may have quit)";
    }
    return why;
}

// #relay=ws(s)://HOST[:PORT][/PATH]&join=CODE or &watch=CODE, a relayed host's link: the relay
// as a WebSocket address of only the characters an address needs, and a relay's code.
bool readrelayfragment(const std::string &hash, net::Role &role) {
    const std::string prefix = "#relay=";
    const std::size_t amp = hash.find('&');
    if (hash.rfind(prefix, 0) != 0 || amp == std::string::npos) {
        return false;
    }
    const std::string url = hash.substr(prefix.size(), amp - prefix.size());
    const std::string rest = hash.substr(amp + 1);
    const bool scheme = url.rfind("ws://", 0) == 0 || url.rfind("wss://", 0) == 0;
    const bool plain = std::all_of(url.begin(), url.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::strchr(".-_:/[]", c) != nullptr;
    });
    for (const auto &[name, r] : {std::pair{std::string("join="), net::Role::guest},
                                  std::pair{std::string("watch="), net::Role::watcher}}) {
        if (scheme && plain && url.size() <= 200 && rest.rfind(name, 0) == 0 &&
            net::parsecode(rest.substr(name.size()), relayed.code)) {
            relayed.relayed = true;
            relayed.url = url;
            role = r;
            return true;
        }
    }
    return false;
}

} // namespace

bool remotefragment(net::Role &role, net::Code &code, Ask &ask) {
    char *const raw = page_fragment();
    const std::string fragment(raw);
    std::free(raw);
    const bool served = fragment.rfind("host", 0) == 0;
    const std::string hash = fragment.substr(4);
    if (readrelayfragment(hash, role)) {
        ask = Ask::nothing;
        std::memset(code.chars, '0', net::CODE_CHARS); // the link greets with its own
        return true;
    }
    for (const auto &[prefix, r] : {std::pair{std::string("#join"), net::Role::guest},
                                    std::pair{std::string("#watch"), net::Role::watcher}}) {
        if (hash == prefix || hash.rfind(prefix + "=", 0) == 0) {
            role = r;
            ask = hash.size() > prefix.size() + 1 &&
                          net::parsecode(hash.substr(prefix.size() + 1), code)
                      ? Ask::nothing
                      : Ask::code;
            return true;
        }
    }
    role = net::Role::guest;
    ask = Ask::roleandcode;
    return served && hash.empty();
}

void runremotepage(net::Role role, net::Code code, Ask ask, net::RuvaKey ruvakey) {
    for (;;) {
        try {
            if (ask != Ask::nothing) {
                askfor(role, code, ask == Ask::roleandcode);
            }
            const std::string why = playremote(role, code, ruvakey);
            page_remote(0);
            // A wrong code, or a guest's code after the host sent it away, is asked for again,
            // never tried again as it was.
            const bool stale = why == net::reasontext(net::Reason::wrongcode) ||
                               why == net::reasontext(net::Reason::sentaway);
            ask = stale && ask == Ask::nothing ? Ask::code : ask;
            pc::soundat(pc::Clock::now(), 0);
            clearlines();
            putline(1, "tavoline: " + why);
            putline(3, "Press a key to connect again.");
            gotoxy(1, 4);
            say("tavoline: " + why);
            bool extended = false;
            (void)net::readremotekey(extended);
            say("");
        } catch (const Interrupted &) {
            net::leavehost(); // Ctrl+C or a dropped recording: this page plays neither
            page_remote(0);
        }
    }
}

} // namespace tavoline::web

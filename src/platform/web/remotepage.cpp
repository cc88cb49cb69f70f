#include "platform/web/remotepage.h"

#include <cstdlib>
#include <emscripten.h>
#include <string>
#include <utility>

#include "platform/net/remote.h"
#include "platform/net/remotescreen.h"
#include "platform/net/transport.h"
#include "platform/pc/backend.h"
#include "platform/pc/speaker.h"
#include "platform/platform.h"
#include "platform/web/lines.h"
#include "platform/web/pagesocket.h"
#include "platform/web/web.h"

// The page's WebSocket: to the host that served the page, on the door's fixed path.
// clang-format off
// NOLINTBEGIN
EM_JS(char *, page_fragment, (), {
    // A page at the root of a host's port (not a file, not another server's file) is the host's.
    const served = (location.protocol === 'http:' || location.protocol === 'https:') &&
                   location.pathname === '/';
    return stringToNewUTF8((served ? 'host' : 'file') + location.hash);
});
EM_JS(char *, page_doorurl, (), {
    return stringToNewUTF8((location.protocol === 'https:' ? 'wss://' : 'ws://') + location.host +
                           '/tavoline');
});
// NOLINTEND
// clang-format on

namespace tavoline::web {

namespace {

// The remote's loop wakes this often to take what came (the browser's events cannot end a wait
// of the machine's): a hundredth of a second, in delay units.
constexpr std::uint16_t WAKE_UNITS = DELAY_UNITS_PER_SECOND / 100;
constexpr std::size_t CODE_TYPED_CHARS = 16;
constexpr int KEY_BACKSPACE = 8;
constexpr int KEY_ENTER = 13;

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

// One connection, until it ends; the line that says why. The native remote's screen, served
// here by the page's own rounds: the browser's events cannot end a wait of the machine's.
std::string playremote(net::Role role, const net::Code &code, net::RuvaKey ruvakey) {
    char *const url = page_doorurl();
    net::startremote(pagesocket(url), role, code, pc::Clock::now());
    std::free(url);
    net::startremotescreen(role, ruvakey);
    clearlines();
    putline(1, "Connecting to the host...");
    std::string why;
    while (!net::remoteended(why)) {
        net::serveremote(nullptr, 0, pc::Clock::now());
        while (kbhit() != 0) {
            bool extended = false;
            const int key = net::readremotekey(extended);
            if (net::remotekey(key, extended)) {
                net::leavehost();
                return net::LEFT_TEXT;
            }
        }
        delay(WAKE_UNITS);
    }
    net::leavehost();
    return why;
}

} // namespace

bool remotefragment(net::Role &role, net::Code &code, Ask &ask) {
    char *const raw = page_fragment();
    const std::string fragment(raw);
    std::free(raw);
    const bool served = fragment.rfind("host", 0) == 0;
    const std::string hash = fragment.substr(4);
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
        }
    }
}

} // namespace tavoline::web

#include "platform/net/remotescreen.h"

#include <cstring>

#include "platform/net/remote.h"
#include "platform/pc/framedbox.h"
#include "platform/pc/keys.h"
#include "platform/pc/speaker.h"
#include "platform/platform.h"

namespace tavoline::net {

namespace {

constexpr int KEY_ESC = 27;
constexpr int BOX_LEFT = 25; // the box's columns and rows, from 0, as the game's own boxes
constexpr int BOX_TOP = 11;
constexpr int BOX_COLS = 30;
constexpr int BOX_ROWS = pc::FRAMEDBOX_ROWS;
constexpr unsigned char BOX_ATTRIBUTE = 0x6E; // yellow on brown
constexpr const char *BOX_TEXT = "      Leave (Y/N)?        ";

struct Screen {
    Role role = Role::watcher;
    RuvaKey ruvakey = nullptr;
    bool asking = false; // "Leave (Y/N)?" is shown over the host's picture
};

Screen screen;

void soundto(Clock::time_point at, std::uint16_t hz) {
    pc::soundat(at, hz);
}

// A key of the guest's that the host takes (it maps them onto Ruva's keys) goes as it was
// typed; 0 for a key the game's seat says is not Ruva's.
std::uint16_t guestkey(int code, bool extended) {
    if (screen.ruvakey == nullptr || screen.ruvakey(code, extended) == 0) {
        return 0;
    }
    return static_cast<std::uint16_t>(extended ? pc::EXTENDED | code : code);
}

} // namespace

void startremotescreen(Role role, RuvaKey ruvakey) {
    screen = {role, ruvakey, false};
}

void composeremote() {
    const View &view = remoteview();
    unsigned char *cells = cellmemory(VIDSEG_COLOR);
    std::memcpy(cells, view.cells, PICTURE_BYTES);
    if (screen.asking) {
        unsigned char box[BOX_COLS * BOX_ROWS * 2];
        pc::drawframedbox(box, BOX_COLS, BOX_TEXT, BOX_ATTRIBUTE);
        for (int r = 0; r < BOX_ROWS; ++r) {
            std::memcpy(cells + ((BOX_TOP + r) * 80 + BOX_LEFT) * 2, box + r * BOX_COLS * 2,
                        BOX_COLS * 2);
        }
        gotoxy(80, 25); // hidden while the box asks
    } else if (view.shown) {
        gotoxy(view.x, view.y);
    } else {
        gotoxy(80, 25);
    }
}

bool serveremote(const pollfd *fds, int count, Clock::time_point now) {
    remotehandle(fds, count, now, soundto);
    const bool changed = viewchanged();
    if (changed) {
        composeremote();
    }
    return changed;
}

int readremotekey(bool &extended) {
    int code = getch();
    extended = code == 0;
    if (extended) {
        code = getch();
    }
    return code;
}

bool remotekey(int code, bool extended) {
    if (screen.asking) {
        if (!extended && (code == 'y' || code == 'Y')) {
            return true;
        }
        if (!extended && (code == 'n' || code == 'N' || code == KEY_ESC)) {
            screen.asking = false;
            composeremote();
        }
        return false;
    }
    if (!extended && code == KEY_ESC) {
        screen.asking = true;
        composeremote();
        return false;
    }
    if (screen.role == Role::guest) {
        const std::uint16_t key = guestkey(code, extended);
        if (key != 0) {
            sendkey(key);
        }
    }
    return false;
}

} // namespace tavoline::net

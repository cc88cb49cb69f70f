#include "platform/window/events.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <limits>
#include <poll.h>
#include <pthread.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/pc/signals.h"
#include "platform/pc/wait.h"
#include "platform/window/keys.h"
#include "platform/window/pads.h"
#include "platform/window/state.h"
#include "platform/window/x11.h"

namespace tavoline::window {

namespace {

// How long the window system may go unheard while the game waits in short steps (a tune's
// notes, a millisecond at a time): a key or a close waits at most this long, a quarter of a
// 60 Hz frame, and the connection to the window system is read a few hundred times a second
// rather than a thousand.
constexpr auto EVENT_LOOK_INTERVAL = std::chrono::milliseconds(4);

// Under X11 the wait sleeps on the X connection and SDL reads it only when something came. An
// input method's own connection (IBus, over D-Bus), which SDL reads at the same time, has its
// text by the key's release, an X event; it is looked at this often besides, whenever the game
// is awake anyway.
constexpr auto INPUT_METHOD_LOOK_INTERVAL = std::chrono::seconds(1);

// How long a wait that is not for a key may sleep without looking at the X connection, while the
// server's word that it has read the last frame is due (see waitx11).
constexpr auto BLIND_WAIT = std::chrono::milliseconds(250);

// With a pad open, how often SDL reads it: its presses come through SDL's own reading, not the
// X connection. A hundred and twenty-fifth of a second, within a frame.
constexpr auto PAD_LOOK_INTERVAL = std::chrono::milliseconds(8);

// Handles one event; true when it pushed a key.
bool handle(const SDL_Event &event) {
    const bool swallow = window.swallowtext;
    switch (event.type) {
    case SDL_QUIT:
        pc::finishbysignal(SIGINT);
    case SDL_USEREVENT: // a signal that ends the program, from the signal thread
        pc::finishbysignal(event.user.code);
    case SDL_WINDOWEVENT:
        switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            pc::finishbysignal(SIGINT);
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            window.screen.redraw = true;
            present();
            break;
        // The window's pixels are kept: what the window system lost is sent again whole.
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_SHOWN:
            window.resend = true;
            present();
            break;
        default:
            break;
        }
        return false;
    case SDL_KEYDOWN: {
        const pc::KeyAction action =
            keydown(event.key.keysym.scancode, event.key.keysym.sym, event.key.keysym.mod);
        window.swallowtext = action.swallowtext;
        switch (action.kind) {
        case pc::KeyAction::Kind::key:
            pc::pushkey(action.key);
            return true;
        case pc::KeyAction::Kind::fullscreen:
            if (event.key.repeat == 0) {
                togglefullscreen();
            }
            return false;
        case pc::KeyAction::Kind::interrupt:
            pc::finishbysignal(SIGINT);
        case pc::KeyAction::Kind::none:
            break;
        }
        return false;
    }
    case SDL_SYSWMEVENT:
        // The server has read the last frame (SDL read its word): one that waited is drawn now.
        if (x11::completed(event) && window.target.deferred) {
            present();
        }
        return false;
    case SDL_TEXTINPUT: {
        window.swallowtext = false;
        if (swallow) {
            return false;
        }
        const std::vector<std::uint16_t> keys = pc::textkeys(event.text.text);
        for (const std::uint16_t key : keys) {
            pc::pushkey(key);
        }
        return !keys.empty();
    }
    default:
        return padevent(event, window.screen.cells);
    }
}

// The window destroyed by another client ends the game as a close does.
void seetodestroyed() {
    if (x11::destroyed()) {
        pc::finishbysignal(SIGINT);
    }
}

// Handles every event waiting; true when one pushed a key. SDL reads its connections once:
// SDL_PollEvent would read them again for every event it gives.
bool takeevents() {
    bool pushed = false;
    window.sdl->SDL_PumpEvents();
    SDL_Event event;
    while (window.sdl->SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
        pushed = handle(event) || pushed;
    }
    seetodestroyed();
    return pushed;
}

// With the machine's companion watching descriptors, the longest the window's events go unread.
constexpr auto WATCH_SLICE = std::chrono::milliseconds(4);

// Draws again what blinks when it has turned since the last frame.
void blink(pc::Clock::time_point now) {
    if (pc::blinkturned(window.screen, now)) {
        present();
    }
}

// Whole milliseconds from `now` to `wake`, rounded up, at least 1: poll's and SDL's waits are no
// finer, and waking a little late costs nothing, since the delay clock keeps its own deadlines.
int timeoutms(pc::Clock::time_point now, pc::Clock::time_point wake) {
    const long long ms = std::chrono::ceil<std::chrono::milliseconds>(wake - now).count();
    return static_cast<int>(std::clamp<long long>(ms, 1, std::numeric_limits<int>::max()));
}

// Under X11: what SDL asked of the server while it handled the events (a window manager's ping
// answered, an input method's focus) is sent at once; a frame sends its own.
bool takeeventsnow(pc::Clock::time_point now) {
    window.lastpump = now;
    const bool pushed = takeevents();
    x11::flush();
    return pushed;
}

// The wait under X11: one poll on the X connection and the signal thread's pipe, and SDL reads
// the connection only when something came (or Xlib has read it already). SDL's own wait is not
// used here: each event it takes while it waits makes it send its window a wake-up through a
// second connection of its own, which can reach the server after the window is destroyed at the
// end, and Xlib then ends the program with a BadWindow error instead of its status. It also
// reads the connection a score of times a frame for nothing.
//
// Right after a frame is sent the server's word that it has read it is due, a fraction of a
// millisecond later: a wait that is not for a key sleeps through it, on the pipe alone, and
// reads the connection when it ends, so that the frame costs one wake and not two. Nothing that
// comes meanwhile is late for the game, which takes its keys only after the wait; a close or an
// expose is late by BLIND_WAIT at most.
bool waitx11(pc::Clock::time_point deadline, bool untilkey) {
    bool pushed = false;
    bool looked = false; // the connection was looked at during this wait
    for (;;) {
        const pc::Clock::time_point now = pc::Clock::now();
        blink(now);
        seetonotice(now);
        const bool arrived = x11::arrived(false);
        seetodestroyed();
        if (arrived || now - window.lastpump >= INPUT_METHOD_LOOK_INTERVAL ||
            (padsopen() && now - window.lastpump >= PAD_LOOK_INTERVAL)) {
            pushed = takeeventsnow(now) || pushed;
        }
        if (window.target.deferred && !x11::sending()) {
            present();
        }
        if ((untilkey && pushed) || (now >= deadline && looked)) {
            return false;
        }
        const bool blind = !untilkey && x11::sending();
        // A deadline already past looks at what is waiting, without sleeping. The companion's
        // timers (the network's) wake the wait too, and its descriptors are polled with ours.
        pc::Clock::time_point wake =
            now >= deadline
                ? now
                : std::min(pc::wakeat(window.screen, now, deadline), window.noticeuntil);
        if (blind) {
            wake = std::min(wake, now + BLIND_WAIT);
        }
        if (padsopen()) {
            wake = std::min(wake, window.lastpump + PAD_LOOK_INTERVAL);
        }
        pollfd fds[2] = {{window.wake[0], POLLIN, 0},
                         {window.connection, blind ? short{0} : short{POLLIN}, 0}};
        const pc::Round round = pc::waitround(fds, 2, wake);
        const int ready = round.ready;
        looked = true;
        if (round.shown) {
            return false; // a new picture for the machine to show
        }
        if (ready > 0 && (fds[0].revents & POLLIN) != 0) {
            int sig = 0;
            if (read(window.wake[0], &sig, sizeof sig) == static_cast<ssize_t>(sizeof sig)) {
                pc::finishbysignal(sig);
            }
        }
        // Readable, or closed (Xlib then finds the connection broken): the server's word that it
        // has read the last frame is taken here, and SDL reads only what else came.
        if ((blind || (ready > 0 && fds[1].revents != 0)) && x11::arrived(true)) {
            pushed = takeeventsnow(pc::Clock::now()) || pushed;
        }
        seetodestroyed();
    }
}

} // namespace

bool wait(pc::Clock::time_point deadline, bool untilkey) {
    if (window.connection >= 0) {
        return waitx11(deadline, untilkey);
    }
    const pc::SdlLibrary &sdl = *window.sdl;
    // SDL's wait takes what is waiting before it sleeps; only a deadline already past needs a
    // look of its own. Each look at the window system costs a score of system calls, and the
    // game waits a millisecond at a time while a tune plays: short waits close after a look
    // only sleep.
    bool pushed = false;
    if (pc::Clock::now() >= deadline) {
        window.lastlook = pc::Clock::now();
        pushed = takeevents();
    }
    for (;;) {
        const pc::Clock::time_point now = pc::Clock::now();
        blink(now);
        seetonotice(now);
        if ((untilkey && pushed) || now >= deadline) {
            return false;
        }
        // Woken only for the deadline, the companion's timers, what blinks and a notice's end:
        // never for a hidden cursor.
        const pc::Clock::time_point wake =
            std::min(pc::wakeat(window.screen, now, deadline), window.noticeuntil);
        if (pc::companionwatches()) {
            // SDL's wait watches no descriptor of ours: the companion's (the network's) are
            // polled in short slices, and the window's events taken between them.
            const pc::Round round = pc::waitround(nullptr, 0, std::min(wake, now + WATCH_SLICE));
            window.lastlook = pc::Clock::now();
            pushed = takeevents() || pushed;
            if (round.shown) {
                return false; // a new picture for the machine to show
            }
            continue;
        }
        const int timeout = timeoutms(now, wake);
        if (wake - now < EVENT_LOOK_INTERVAL && now - window.lastlook < EVENT_LOOK_INTERVAL) {
            std::this_thread::sleep_until(wake);
            continue;
        }
        window.lastlook = now;
        SDL_Event event;
        if (sdl.SDL_WaitEventTimeout(&event, timeout) != 0) {
            pushed = handle(event) || pushed;
        }
    }
}

// The X server went away under the game (it ended, or its connection broke): the way out runs
// without asking it anything more, the message follows the line on leaving, and the program ends
// as when its terminal goes away.
[[noreturn]] void lostdisplay() {
    window.lost = true;
    pc::stop();
    std::fprintf(stderr, "tavoline: the display %s went away\n", window.display.c_str());
    pc::finishbysignal(SIGHUP);
}

// The signals that end the program wait for this thread, which hands each to the game's thread:
// under X11 through the pipe that the wait sleeps on, elsewhere as an event, since the wait then
// sleeps in SDL, which has no descriptor of ours to watch. The thread does nothing else; the
// window, the machine and the game stay on the game's thread.
void watchsignals() {
    const sigset_t set = pc::endingsignals();
    const int wake = window.wake[1];
    std::thread([set, wake] {
        int sig = 0;
        while (sigwait(&set, &sig) == 0) {
            if (wake >= 0) {
                while (write(wake, &sig, sizeof sig) < 0 && errno == EINTR) {
                }
            } else {
                SDL_Event event{};
                event.type = SDL_USEREVENT;
                event.user.code = sig;
                window.sdl->SDL_PushEvent(&event);
            }
        }
    }).detach();
}

// Under X11 the wait sleeps on the X connection itself; elsewhere, or without a pipe, it sleeps
// in SDL.
void waitonconnection() {
    if (pipe2(window.wake, O_CLOEXEC) != 0) {
        window.wake[0] = window.wake[1] = -1;
        return;
    }
    window.connection = x11::connection();
}

} // namespace tavoline::window

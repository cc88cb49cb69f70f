// The machine both back ends share: the cell memory, the cursor, the keyboard buffer, the delay
// clock, and the frames shown at the game's waits. All on the game's own thread: the game
// writes the cells and never flushes, as on the PC, and the picture is shown whenever the game
// waits (a delay, a getch that blocks, a kbhit), at most about 60 times a second, only when
// something changed, and always before a wait longer than a frame. A delay sleeps only when
// there is something to wait for (a frame due, the end of a long delay, keys unread for a
// frame): the others are counted on the delay clock alone, and the game runs ahead of the wall
// clock by less than a frame until its next sleep or its next look at the keys, which first
// waits for the wall clock to catch up. The way out is in wayout.cpp.
#include <cstring>
#include <ctime>

#include "platform/pc/backend.h"
#include "platform/pc/companion.h"
#include "platform/pc/keybuffer.h"
#include "platform/pc/machineclock.h"
#include "platform/pc/speaker.h"
#include "platform/pc/wayout.h"
#include "platform/platform.h"
#include "platform/replay/tap.h"

namespace tavoline {

namespace {

constexpr auto FRAME_INTERVAL = std::chrono::microseconds(16667); // about 60 frames a second
// The game may run this little ahead of the wall clock, and never more: nothing a player sees
// changes faster than a frame. Sounds are stamped with the delay clock, so that running ahead
// queues them early, never late: the audio thread keeps each until its own sample comes, a
// fixed latency after its stamp.
constexpr auto AHEAD_MAX = FRAME_INTERVAL;
// Later than this behind its deadline, the game was held up (a key read, a held terminal)
// rather than slow, and the waits start afresh instead of rushing to catch up.
constexpr auto HOLDUP = std::chrono::milliseconds(250);
// A kbhit this soon after a wait has nothing new to find: the wait took every byte that came
// until its end, and a key typed since is read at the next wait, a tick later at most. It spares
// a system call on each tick of play, where every kbhit follows a delay.
constexpr auto LOOK_INTERVAL = std::chrono::milliseconds(1);
// The game parks the cursor here to put it out of the way; the back ends hide it there.
constexpr int PARKED_X = 80;
constexpr int PARKED_Y = 25;

struct Machine {
    unsigned char colorpage[SCREEN_BYTES] = {}; // the cells behind B800
    unsigned char monopage[SCREEN_BYTES] = {};  // behind B000: never shown, as on a colour PC
    unsigned char shown[SCREEN_BYTES] = {};     // the cells of the last frame
    int cursorx = 1;                            // the last gotoxy
    int cursory = 1;
    int shownx = 0; // the cursor of the last frame
    int showny = 0;
    bool frameshown = false; // a first frame has been shown
    pc::Clock::time_point lastframe;
    pc::Clock::time_point lastlook; // when a wait last took what the back end had
    pc::KeyBuffer keys;
    pc::Backend backend{};
    pc::Clock::time_point (*now)() = pc::Clock::now; // the time the machine reads

    // The delay clock: deadlines are counted in exact delay units from a base, so that
    // thousands of short waits keep their total length.
    pc::Clock::time_point base;
    std::uint64_t units = 0;     // delay units since base
    bool restart = true;         // the next delay starts from now
    bool pauseonhold = false;    // the game is playing: a hold comes back paused
    bool heldbeforeplay = false; // held in a tune on the way into play, no box answered since
};

Machine machine;

// The frames: shown at the game's waits, when something changed and one is due.

bool framepending() {
    return !machine.frameshown || machine.cursorx != machine.shownx ||
           machine.cursory != machine.showny ||
           std::memcmp(machine.colorpage, machine.shown, SCREEN_BYTES) != 0;
}

void showframe(pc::Clock::time_point now) {
    std::memcpy(machine.shown, machine.colorpage, SCREEN_BYTES);
    machine.shownx = machine.cursorx;
    machine.showny = machine.cursory;
    machine.frameshown = true;
    machine.lastframe = now;
    const int x = machine.cursorx;
    const int y = machine.cursory;
    const bool cursorshown = x >= 1 && x <= SCREEN_COLS && y >= 1 && y <= SCREEN_ROWS &&
                             !(x == PARKED_X && y == PARKED_Y);
    machine.backend.show(machine.colorpage, x, y, cursorshown);
    pc::companion::frame(machine.colorpage, x, y, cursorshown);
}

// How a wait ends.
enum class WaitFor {
    deadline, // at the deadline
    ahead,    // at the deadline, or as soon as the game may run ahead to it (a delay)
    key,      // at a key
};

// True when the game may go on to `deadline` without waiting for the wall clock: it would be
// less than a frame ahead, the last wait took the input less than a frame ago, no frame is due
// before the deadline, and the back end holds no part of a key whose rest is still to come.
// The frame is looked at last: no frame can be due before a frame's time has gone by since the
// last, whatever changed, and comparing the cells on each of a tune's slices is the dearest part.
bool mayrunahead(pc::Clock::time_point deadline, pc::Clock::time_point now) {
    if (deadline - now >= AHEAD_MAX || now - machine.lastlook >= AHEAD_MAX) {
        return false;
    }
    if (machine.backend.midkey != nullptr && machine.backend.midkey()) {
        return false;
    }
    const pc::Clock::time_point due = machine.lastframe + FRAME_INTERVAL;
    return (machine.frameshown && due > now && due >= deadline) || !framepending();
}

// Waits until `deadline` (or as `until` says), showing what changed on the way: at once when a
// frame is due, else as soon as one is due if that is before the deadline. True when the back
// end held the game.
bool waituntil(pc::Clock::time_point deadline, WaitFor until) {
    const bool untilkey = until == WaitFor::key;
    bool held = false;
    for (;;) {
        pc::Clock::time_point wake = deadline;
        const pc::Clock::time_point now = machine.now();
        if (until == WaitFor::ahead && mayrunahead(deadline, now)) {
            return held;
        }
        if (framepending()) {
            const pc::Clock::time_point due = machine.lastframe + FRAME_INTERVAL;
            if (!machine.frameshown || due <= now) {
                showframe(now);
            } else if (due < deadline) {
                wake = due;
            }
        }
        if (until == WaitFor::ahead && wake == deadline && mayrunahead(deadline, now)) {
            return held; // the frame just shown was the one thing to wait for
        }
        held = machine.backend.wait(wake, untilkey) || held;
        machine.lastlook = machine.now();
        if (untilkey && pc::haskey(machine.keys)) {
            return held;
        }
        if (wake == deadline && machine.lastlook >= deadline) {
            return held;
        }
    }
}

// The delay clock: each delay ends a whole number of delay units after the base, whatever the
// waits' own lateness.

pc::Clock::time_point deadlineafter(std::uint64_t units) {
    return machine.base +
           std::chrono::nanoseconds(units * 1'000'000'000ull / DELAY_UNITS_PER_SECOND);
}

// After the game was held: its delay clock starts afresh and, in play, it comes back paused.
// Held in a tune (the level's start, a digit eaten), play comes back paused when it begins,
// unless a box has had the player's key meanwhile.
void held() {
    machine.restart = true;
    if (machine.pauseonhold) {
        pc::pushkey('P');
    } else {
        machine.heldbeforeplay = true;
    }
}

} // namespace

unsigned char *cellmemory(std::uint16_t segment) {
    return segment == VIDSEG_MONO ? machine.monopage : machine.colorpage;
}

// The program stands in for a colour adapter.
std::uint16_t biosword_crtport() {
    return CRTPORT_COLOR;
}

// The screen always shows 80x25 cells; there is no other mode to switch to.
void textmode(int) {}

void gotoxy(int x, int y) {
    machine.cursorx = x;
    machine.cursory = y;
}

void delay(std::uint16_t n) {
    const pc::Clock::time_point now = machine.now();
    if (machine.restart || now - deadlineafter(machine.units) > HOLDUP) {
        machine.restart = false;
        machine.base = now;
        machine.units = 0;
    }
    // Whole seconds move into the base, exactly, so that the count never overflows.
    const std::uint64_t seconds = machine.units / DELAY_UNITS_PER_SECOND;
    machine.base += std::chrono::seconds(seconds);
    machine.units -= seconds * DELAY_UNITS_PER_SECOND;
    machine.units += n;
    if (waituntil(deadlineafter(machine.units), WaitFor::ahead)) {
        held();
    }
}

void pauseonhold(int on) {
    machine.pauseonhold = on != 0;
    if (machine.pauseonhold && machine.heldbeforeplay) {
        machine.heldbeforeplay = false;
        pc::pushkey('P');
    }
}

namespace {

// A look at the keys while the game is ahead of the wall clock first waits for it to catch up:
// the keys typed until the delay clock's present are in the buffer, as if every delay had
// waited, and none typed later.
bool ahead(pc::Clock::time_point now) {
    return !machine.restart && deadlineafter(machine.units) > now;
}

void catchup() {
    if (ahead(machine.now()) && waituntil(deadlineafter(machine.units), WaitFor::deadline)) {
        held();
    }
}

int machinekbhit() {
    const pc::Clock::time_point now = machine.now();
    if (ahead(now)) {
        catchup();
    } else if (now - machine.lastlook >= LOOK_INTERVAL && waituntil(now, WaitFor::deadline)) {
        held();
    }
    // The keys that came are in the buffer: the companion may press one of its own.
    pc::companion::read();
    return pc::haskey(machine.keys) ? 1 : 0;
}

int machinegetch() {
    catchup();
    machine.heldbeforeplay = false; // the player is at the keys again
    if (!pc::haskey(machine.keys)) {
        waituntil(pc::Clock::time_point::max(), WaitFor::key);
        // The player took their time: the next delay counts from now.
        machine.restart = true;
    }
    return pc::takecode(machine.keys);
}

std::int32_t machinetime() {
    return static_cast<std::int32_t>(std::time(nullptr));
}

} // namespace

namespace pc {

void start(const Backend &backend, int volume) {
    machine.backend = backend;
    machine.frameshown = false; // a new back end shows nothing yet
    armwayout(backend.stop);
    replay::attach({machinekbhit, machinegetch, machinetime});
    if (volume > 0) {
        startspeaker(volume);
    }
}

void notice(const char *text) {
    if (machine.backend.notice != nullptr) {
        machine.backend.notice(text);
    }
}

void pushkey(std::uint16_t key) {
    if (!companion::key(key)) {
        putkey(machine.keys, key);
    }
}

bool keywaiting() {
    return haskey(machine.keys);
}

Clock::time_point clocknow() {
    return machine.restart ? machine.now() : deadlineafter(machine.units);
}

void setmachineclock(Clock::time_point (*now)()) {
    machine.now = now != nullptr ? now : Clock::now;
}

} // namespace pc

} // namespace tavoline

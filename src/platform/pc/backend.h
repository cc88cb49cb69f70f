// The PC that the real program plays on, shared by its two back ends (the terminal and the
// window): the cell memory, the cursor, the keyboard buffer, the delay clock with the frames
// shown at the game's waits, the speaker and the way out. A back end only shows cells and
// waits for input. The game, the machine and the back ends run on the game's own thread; only
// two threads run beside it, and neither touches the game or the machine: the speaker's audio
// thread, which takes the tones from a queue, and the window's signal thread, which hands the
// signals that end the program to the game's thread as window events.
#pragma once

#include <chrono>
#include <cstdint>

#include "platform/pc/keys.h"

namespace tavoline::pc {

using Clock = std::chrono::steady_clock;

// What a back end does for the machine.
struct Backend {
    // Shows the 80x25 cells (two bytes each: code page 437, attribute) and the cursor, counted
    // from 1; `cursorshown` is false where the cursor is to be hidden (parked at 80x25, or off
    // the screen). Called at the game's waits, at most about 60 times a second, only after
    // something changed. The cells stay valid for the whole run: a back end that must draw
    // again on its own (an exposed window, a resized terminal) may keep the pointer.
    void (*show)(const unsigned char *cells, int cursorx, int cursory, bool cursorshown);
    // Waits until `deadline`, taking input meanwhile: keys go to pushkey, the back end's own
    // events (resize, stop, close) are handled inside. Returns at the deadline, or as soon as
    // a key has been pushed when `untilkey` is set; a deadline already past takes what is
    // waiting and returns at once. Returns true when the game was held (a stopped process, a
    // terminal too small to play in) so that the delay clock starts afresh.
    bool (*wait)(Clock::time_point deadline, bool untilkey);
    // Gives the machine back (the terminal's modes and screen, the window). Called once, on the
    // way out; it must not block on anything that may not answer.
    void (*stop)();
    // True while the back end holds part of a key whose rest may still come (a lone Esc that
    // may begin a sequence): the machine then waits at every delay, as the rest is timed from
    // the wait that read the first part. nullptr for a back end whose keys come whole.
    bool (*midkey)() = nullptr;
    // Shows `text` outside the picture for a few seconds (the window's title, the terminal's
    // status line where it has one): what happened beside the game, such as a guest coming or
    // leaving. nullptr for a back end with no place outside its picture.
    void (*notice)(const char *text) = nullptr;
};

// How long a notice stays.
inline constexpr auto NOTICE_TIME = std::chrono::seconds(4);

// Shows `text` outside the picture through the back end's notice, where it has one.
void notice(const char *text);

// Starts the machine on `backend` (from terminal::start or window::start): the cells are blank,
// no key is waiting, the next wait shows a frame, and the way out will give `backend` back.
// `volume` 0..100 (0: no sound, SDL is never loaded).
void start(const Backend &backend, int volume);

// The way out (wayout.cpp). Ends the program by the normal way out (status) or as if by signal
// `sig` (Ctrl+C, a closed terminal or window): the back end is stopped first, then the line on
// leaving, then the speaker is given a short, bounded time to close; nothing can hold the exit
// up. Each step runs once, however many ways out are taken.
[[noreturn]] void finish(int status);
[[noreturn]] void finishbysignal(int sig);
// The same steps without ending the program (for a message after them, and for tests): true
// when the speaker closed in time. A later stop or finish does not run them again.
bool stop();

// Runs `fn` on every way out, once the back end has given the machine back: the normal end and
// the signals that end the game. Not when an assertion fails.
void atleaving(void (*fn)());

// The keyboard buffer, like the PC's: 15 keys; a key arriving when it is full is dropped, and
// so is a key equal to the last one waiting (a held key's repeats never pile up). A key is whole,
// in the form of keys.h: a character 1..255, or EXTENDED | scan code for a key without one. The
// one way in for a back end's keys (keys.h lists every source).
void pushkey(std::uint16_t key);

// True while a key is waiting in the buffer.
bool keywaiting();

// The delay clock's present time: where the last delay ended, exactly, or now when the game
// has since waited for a key or been held. Sound events are stamped with it.
Clock::time_point clocknow();

} // namespace tavoline::pc

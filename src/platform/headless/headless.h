// The headless machine: everything a test needs to drive the game and read what it did. Time is
// virtual (delay advances it, nothing sleeps), keys come from a script, the speaker is a log.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace tavoline::headless {

// Thrown by getch when the game waits for a key and the script has none left, and by kbhit when
// the game keeps polling an empty script with no poll hook: the test fails with this message
// instead of hanging.
struct KeysExhausted : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Thrown by assertfail, carrying the exact message the assertion writes to the error stream.
struct AssertionFailed : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One change of the speaker: at virtual time `time_units`, on at `hz`, or off when hz is 0.
struct SpeakerEvent {
    std::uint64_t time_units;
    std::uint16_t hz;
    bool operator==(const SpeakerEvent &) const = default;
};

// Puts the machine back to its power-on state: cells zero, clock 0, no keys, silent speaker,
// colour adapter, empty logs, no poll hook, neither recording nor playing back (replay/tap.h),
// the tap attached to this machine's reads.
void reset();

// Virtual time in delay units since reset (or since the start set with setclock).
std::uint64_t now_units();
void setclock(std::uint64_t units);
// The time of day at virtual time 0, in seconds; time() adds the virtual seconds to it.
void settimeofdaystart(std::int32_t seconds);

// Key script. A key is whole, as the PC's machine takes it (platform/pc/keys.h): a character
// 1..255, or pc::EXTENDED | scan code, which getch gives as 0 and then the scan code, split by the
// key buffer's rule. A key is available once the virtual clock reaches its time. getch with no
// key available but a later one queued jumps the clock to it (the player was slow). An extended
// key counts as queued until its scan code is read.
void pushkey(int key);                        // available now
void pushkeyat(std::uint64_t units, int key); // available from that virtual time
void pushextkey(int scancode);                // pc::EXTENDED | scancode, available now
std::size_t keyswaiting();                    // queued keys, whatever their time

// Called at the start of every kbhit and getch, before the script is looked at, so that a test
// (or the autopilot) can push keys in answer to what is on the screen.
void setpollhook(std::function<void()> hook);

// The BIOS word that findcard reads (0x3D4 after reset).
void setbiosword(std::uint16_t word);

// Speaker state and its log.
const std::vector<SpeakerEvent> &speakerlog();
std::uint16_t speakerhz(); // 0 when off

// Calls of textmode and gotoxy.
const std::vector<int> &textmodecalls();
const std::vector<std::pair<int, int>> &gotoxycalls();
std::pair<int, int> cursor(); // the last gotoxy, (1, 1) after reset

// Whether the game last asked for a hold to come back paused (pauseonhold).
bool pausesonhold();

// The number of delay calls since reset (each advances the clock).
std::uint64_t delaycalls();

// Cells of the colour page (or of the mono page when setbiosword chose it).
int cellchar(int c, int r);
int cellattr(int c, int r);
std::string rowtext(int r);               // the 80 characters of row r, as bytes
std::string rowtext(int r, int c, int n); // n characters from column c

} // namespace tavoline::headless

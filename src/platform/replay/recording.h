// A recorded game as a text file: the reader and the writer, and nothing else (no game, no
// machine). The events it reads are kept packed (packedevents.h). The tap (tap.h) makes
// recordings and plays them back.
//
// What is recorded is everything the game reads from the machine that can differ from one run to
// the next: the answers of kbhit, getch and time. The game itself is deterministic, so these
// answers, given back in the same order, make the same game. Every call of kbhit, getch or time
// is one read of the game, and the reads are numbered from 1 in the order the game makes them.
// An event names the read it answers; a key therefore comes back at the point of the game where
// it was read, never at a wall-clock time, and the game needs no clock to stay in step. A kbhit
// that found no key is not written: a read that no event names is such a kbhit. An example:
//
//   tavoline-replay 1
//   # one event a line: hit READ | key READ CODE [MS] | time READ SECONDS | end READS
//   players 1
//   computer 0
//   demo 0
//   hit 61
//   key 62 120 2380
//   time 63 1700000000
//   end 940
//
// - `tavoline-replay 1`: the first line, the format and its version.
// - `#` starts a comment line; blank lines are skipped.
// - `players N` (1 or 2), `computer 0|1`, `demo 0|1`: the options that change the game, before
//   the first event. Missing ones keep their defaults (1, 0, 0). The computer steers the second
//   worm, so `computer 1` wants `players 2`.
// - `hit R`: the kbhit of read R found a key waiting.
// - `key R CODE [MS]`: the getch of read R returned CODE (0 to 255, an extended key is 0 and then
//   its scan code, two reads). MS, when given, is how long the game waited for the key in
//   milliseconds: playback waits as long (up to a few seconds) so that a message box is seen as
//   the player saw it; it has no effect on the game.
// - `time R S`: time() of read R returned S seconds (the seed of the digits).
// - `end R`: the game had made R reads when the recording stopped; the last line. Playback ends
//   at the read after it. A file without it was cut short (the program was killed, the disk
//   filled, the power went), perhaps in the middle of its last line: it plays up to its last
//   whole line and ends at the read after its last event. A damaged whole line is refused
//   wherever it stands.
// Read numbers rise from event to event; an event's read is never beyond the end's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/replay/packedevents.h"

namespace tavoline::replay {

inline constexpr const char *FORMAT_LINE = "tavoline-replay 1";

// Largest values a file may hold: far beyond any game, small enough that no sum overflows.
inline constexpr std::uint64_t MAX_READS = 1'000'000'000'000ull;
inline constexpr std::uint32_t MAX_WAIT_MS = 86'400'000; // a day
inline constexpr std::size_t MAX_LINE_BYTES = 200;
inline constexpr std::size_t MAX_FILE_BYTES = 64u << 20;

struct GameOptions {
    int players = 1;       // worms in play
    bool computer = false; // the computer steers Ruva
    bool demo = false;     // the computer plays from the title screen
    bool operator==(const GameOptions &) const = default;
};

struct Recording {
    GameOptions options;
    Events events;
    std::uint64_t endread = 0; // reads made in all
    int endline = 0;           // the line of `end`, or the line where it was cut short
    bool cutshort = false;     // no `end`: endread is the read of the last event
};

// Parses a whole file. On a fault: false, and `error` is "line N: what is wrong".
bool parse(std::string_view text, Recording &out, std::string &error);

// The lines of a recording, each with its newline: the head (format line, comment, options),
// one event, and the end.
std::string headtext(const GameOptions &options);
std::string eventline(const Event &event);
std::string endline(std::uint64_t reads);

// The whole recording as text; parse gives it back.
std::string text(const Recording &recording);

} // namespace tavoline::replay

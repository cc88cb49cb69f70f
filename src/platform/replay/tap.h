// The input tap: every read the game makes of the machine (kbhit, getch, time) passes it, the one
// path between the seam and the machine's own reads. Off (the default), the tap returns the
// machine's answers untouched. Recording, it returns them too and writes each one down
// (recording.h tells how: by the number of the game's read, not by the clock). Playing back, it
// returns the recorded answers instead; the machine's own keys then only end the playback (Esc
// or q at any time, any key once the recording is over). The pace of playback is the game's own:
// the platform's delay runs as usual, and the tap adds only the recorded waits at getch, with that
// same delay.
//
// A machine attaches its own reads once, as it starts; the game's reads (kbhit, getch and time of
// platform.h, in reads.cpp for every machine) go through the tap to them:
//
//   start:  replay::attach({machinekbhit, machinegetch, machinetime});
//
// The program ends a recording with finish() on its way out: in main.cpp's leaving(), which the
// machine runs once the back end has given the machine back, at the normal end and on the
// signals that end the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/replay/recording.h"

namespace tavoline::replay {

// The platform's own reads, below the tap: kbhit and getch as platform.h describes them, and the
// time of day in seconds.
struct MachineReads {
    int (*kbhit)();
    int (*getch)();
    std::int32_t (*time)();
};

// Puts the tap on the machine's reads, once, as the platform starts; reset() leaves it on.
void attach(const MachineReads &machine);

// Thrown out of the game's read at which a playback is over; the program catches it where it
// ran the game.
struct PlaybackOver {
    enum class Why : std::uint8_t {
        finished, // the recording has been played to its end
        stopped,  // a key of the machine stopped it
        mismatch, // the game asked for something the recording does not have there
    };
    Why why;
    std::string message; // for Why::mismatch: "line N: what differs"
};

// Starts recording into a new file; an existing file is never overwritten, and a link at the path
// is never followed. On failure false and a message naming the file and why; a file that was
// made but cannot be written (a full disk) is removed again. `measurewaits` writes how long each
// getch waited (real terminals). A write that fails later stops the writing, not the game: the
// file is cut there and the fault is told by finish.
bool startrecording(const char *path, const GameOptions &options, bool measurewaits,
                    std::string &error);
// Records into `text` (tests). `text` must outlive the recording.
void startrecording(std::string &text, const GameOptions &options);

// Reads and checks a whole recording file (a regular file; anything else is refused without
// waiting on it). On failure false and "PATH: why" or "PATH: line N: what is wrong".
bool loadrecording(const char *path, Recording &out, std::string &error);

// Plays `recording` back from the next read; the tap keeps it (moved in, not copied, by a caller
// that has no more use for it). `realpace`: the recorded waits at getch are waited out (a few
// seconds at most), and at the end a box over the last picture says that the recording has
// ended and stays until a key is pressed (endbox.h).
void startplayback(Recording recording, bool realpace);

// Ends a recording with its end line and closes the file; a write that failed is told now, once,
// on stderr ("tavoline: " and recordingfault()). Any number of times; a playback is not affected.
void finish();

// Once a write of the recording's file has failed: "PATH: the recording stopped at read N: why";
// otherwise "".
std::string recordingfault();

// For the tests, as a disk that fills: the file of the next recording takes `afterbytes` bytes,
// then every write fails with `error`.
void failwrites(std::size_t afterbytes, int error);

// Ends a recording that never began (the platform did not start): its new file is removed.
void abandon();

// Back to off, everything forgotten.
void reset();

bool recording();
// Whether this run shows a recorded game rather than one being played: nothing it scores counts.
bool playing();
// Reads the game has made since the recording or the playback started.
std::uint64_t reads();

// Once the game has ended during a playback: "" when it ended where the recording does,
// otherwise "line N: what differs".
std::string unplayed();

// One read of the game's, as the platform's kbhit (Hit), getch (Key) or time (Time) makes it:
// the answer of the machine, or of the recording.
std::int32_t read(EventKind kind);

} // namespace tavoline::replay

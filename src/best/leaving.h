// The line printed on leaving: each worm's level and score and the best so far, which the game
// just ended counts for unless it was watched, with only the worms that a person steered. Nothing
// here stops the program: a best score's file that cannot be read or written gives a warning on
// stderr and the line still comes.
#pragma once

#include <optional>
#include <string>

#include "best/result.h"

namespace tavoline::best {

// The line, without its newline. `best` is the best after this game (none when it cannot be
// kept); `counted` tells whether the game counted for it (a replay does not), and within it
// RESULT::counted which worms did.
std::string leavingline(const RESULT &result, const std::optional<BEST> &best, bool counted);

// Counts a game's result for the best in the file at `path` (none when empty) and gives the
// line; each problem with the file adds one line "tavoline: ..." to `warnings`.
std::string leaving(const RESULT &result, const std::string &path, bool counts,
                    std::string &warnings);

// Counts `result` for the best in this account's file when `counts` (a replay does not), with
// only its worms that RESULT::counted names (a worm the computer steered is left out), and
// prints the line on stdout, once however often it is called. For the end of the program, after the
// terminal is given back: the normal end and the ending signals (Ctrl+C, SIGTERM) alike, before the
// signal is raised again. Not for a signal handler: it reads and writes files. Prints nothing when
// no game was played.
void printleavingline(const RESULT &result, bool counts);

} // namespace tavoline::best

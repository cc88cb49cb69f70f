// The best record of this account, kept in $XDG_STATE_HOME/tavoline/best (by default
// ~/.local/state/tavoline/best), and the line printed on leaving. Nothing here stops the game: a
// file that cannot be read or written gives a warning on stderr and the line still comes.
#pragma once

#include <optional>
#include <string>

#include "game/result.h"

namespace tavoline::record {

// The record's file from the two variables (either may be null); empty when neither gives an
// absolute directory. A relative XDG_STATE_HOME is ignored, as the XDG base directory rules say.
std::string bestpath(const char *xdgstatehome, const char *home);
// The same from this process's environment (HOME, else the password database).
std::string bestpath();

// Reads the record. No file is no record. A damaged file is renamed to PATH.damaged, `warning`
// says so, and there is no record.
std::optional<BEST> readbest(const std::string &path, std::string &warning);

// Writes the record so that the old one survives a crash or a full disk: a temporary file in the
// same directory, flushed to the disk, renamed over the old one. Creates the directories (mode
// 0700). On failure leaves the old file as it was and returns false with `error`.
bool writebest(const std::string &path, const BEST &best, std::string &error);

// Whether the game being played counts for the record: a watched game (a replay, a worm the
// computer steers) does not. It counts unless told otherwise.
void setcounting(bool counts);

// Counts a game's result for the record in `path` (none when empty) and gives the leaving line;
// each problem with the file adds a line "tavoline: ..." to `warnings`.
std::string leaving(const RESULT &result, const std::string &path, bool counts,
                    std::string &warnings);

// Counts the game in `game` for the record and prints the leaving line on stdout, once however
// often it is called. For the end of the program, after the terminal is given back: the normal
// end and the ending signals (Ctrl+C, SIGTERM) alike, before the signal is raised again. Not for a
// signal handler: it reads and writes files. Prints nothing when no game was started.
void printleavingline();

} // namespace tavoline::record

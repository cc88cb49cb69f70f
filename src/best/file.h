// The best score's file: $XDG_STATE_HOME/tavoline/best (by default
// ~/.local/state/tavoline/best), read and written through the platform's files (platform/files.h),
// which take only regular files and never wait on a FIFO or a device.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "best/result.h"

namespace tavoline::best {

// The file's path from the two variables (either may be null); empty when neither gives an
// absolute directory. A relative XDG_STATE_HOME is ignored, as the XDG base directory rules say.
std::string bestpath(const char *xdgstatehome, const char *home);
// The same from this process's environment (HOME, else the password database).
std::string bestpath();

// What reading the file found.
enum class Found : std::uint8_t {
    none,    // no file: no best yet
    best,    // a best score
    damaged, // a damaged file, set aside (or not, as `warning` says); no best
    unread,  // a file that could not be read; no best
    refused, // not a regular file (a directory, a FIFO, a device): left as it is, never replaced
};

// Reads the best. A damaged file is renamed to PATH.damaged; `warning` says what was wrong
// (empty for None and Best).
Found readbest(const std::string &path, std::optional<BEST> &best, std::string &warning);
// The same for whoever needs only the best.
std::optional<BEST> readbest(const std::string &path, std::string &warning);

// Writes the best so that the old one survives a crash or a full disk: a new file in the same
// directory, flushed to the disk, renamed over the old one. Creates the directories (mode 0700).
// On failure leaves the old file as it was and returns false with `error`, which names the file
// and the reason.
bool writebest(const std::string &path, const BEST &best, std::string &error);

// An exclusive lock on PATH.lock for reading and writing the best, shared with the account's
// other games; waits at most a second for one of them, then goes on without it. -1 without a
// lock. A link or anything else but a regular file at the lock's path is never opened, and
// `warning` says so.
int lockbest(const std::string &path, std::string &warning);
// Gives back the lock; -1 is no lock.
void unlockbest(int lock);

} // namespace tavoline::best

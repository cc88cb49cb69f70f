// Opening the files the program reads and writes (the best score, its lock, the font, a
// recording, a replay) so that what is found at their paths cannot hold the program or be
// turned against it: only regular files are taken, a FIFO or a device never blocks the open,
// and a file the program creates or writes is never reached through a planted symbolic link.
// Also the rest of what the program does with its own files: making their directories,
// replacing a file whole, locking one, and finding the account's home.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace tavoline::files {

// Opens an existing file for reading. A path that is not a regular file (a directory, a FIFO,
// a device) is refused without waiting on it; a symbolic link to a regular file is followed.
// The descriptor returned blocks as usual. -1 on failure, with `why` set ("is a directory",
// "is not a regular file", or the system's reason) and errno kept.
int openforreading(const char *path, std::string &why);

// Reads the whole of a regular file, up to `maxbytes`; false with `why` on failure (as above,
// or "is larger than N bytes" with errno EFBIG).
bool readwhole(const char *path, std::string &out, std::size_t maxbytes, std::string &why);

// Creates a new regular file for writing: never an existing file, never through a link.
// -1 on failure, with `why` ("exists" for an existing path, or the system's reason).
int createnew(const char *path, mode_t mode, std::string &why);

// Opens a regular file for reading and writing, creating it if it is missing; a symbolic link
// or any other kind of file at the path is refused, and the open never waits.
int openorcreate(const char *path, mode_t mode, std::string &why);

// The system's reason for errno `error`, in the program's words where it has its own.
std::string reason(int error);

// Whether errno `error`, left by one of the functions here, means that the path holds something
// other than a regular file: a directory (EISDIR), another kind of file (EINVAL), or a symbolic
// link where none is followed (ELOOP).
bool notregular(int error);

// Writes all of `text` at the descriptor, as many writes as it takes; false with errno set when
// one fails (ENOSPC for a write that takes nothing).
bool writeall(int fd, std::string_view text);

// Makes the directory `dir` and each missing one above it, every new one with `mode`. False on
// failure, with `failed` (the directory that could not be made) and `why`.
bool makedirectories(const std::string &dir, mode_t mode, std::string &failed, std::string &why);

// Replaces the file at `path` with `text` so that the old file survives a crash or a full disk:
// a new file beside it, flushed to the disk and renamed over it. A link at the path is replaced,
// never written through; a directory, a FIFO or a device is refused. False on failure with `why`,
// the old file left as it was and nothing left behind.
bool replacewhole(const std::string &path, const std::string &text, std::string &why);

// Renames `from` to `to`; false with `why`.
bool rename(const std::string &from, const std::string &to, std::string &why);

// An exclusive lock held through the file at `path`, which is created when missing and refused
// unless it is a regular file (never opened through a link); another process's lock is waited
// for at most `patience_ms`. -1 without a lock, with `why` and errno set (EWOULDBLOCK when the
// wait ran out).
int lock(const std::string &path, int patience_ms, std::string &why);
// Gives back a lock from lock(); -1 is no lock.
void unlock(int lock);

// The account's home directory: HOME, else the password database; empty when neither says.
std::string homedirectory();

// Where the account keeps the state of its programs, as it set it: XDG_STATE_HOME, or empty.
std::string statehome();

} // namespace tavoline::files

// Opening the files the program reads and writes (the best score, its lock, the font, a
// recording, a replay) so that what is found at their paths cannot hold the program or be
// turned against it: only regular files are taken, a FIFO or a device never blocks the open,
// and a file the program creates or writes is never reached through a planted symbolic link.
#pragma once

#include <cstddef>
#include <string>
#include <sys/types.h>

namespace tavoline::files {

// Opens an existing file for reading. A path that is not a regular file (a directory, a FIFO,
// a device) is refused without waiting on it; a symbolic link to a regular file is followed.
// The descriptor returned blocks as usual. -1 on failure, with `why` set ("is a directory",
// "is not a regular file", or the system's reason) and errno kept.
int openforreading(const char *path, std::string &why);

// Reads the whole of a regular file, up to `maxbytes`; false with `why` on failure (as above,
// or "is larger than N bytes").
bool readwhole(const char *path, std::string &out, std::size_t maxbytes, std::string &why);

// Creates a new regular file for writing: never an existing file, never through a link.
// -1 on failure, with `why` ("exists" for an existing path, or the system's reason).
int createnew(const char *path, mode_t mode, std::string &why);

// Opens a regular file for reading and writing, creating it if it is missing; a symbolic link
// or any other kind of file at the path is refused, and the open never waits.
int openorcreate(const char *path, mode_t mode, std::string &why);

// The system's reason for errno `error`, in the program's words where it has its own.
std::string reason(int error);

} // namespace tavoline::files

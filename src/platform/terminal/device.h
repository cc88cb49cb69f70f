// The terminal's descriptors, and reads and writes on them that never block. The terminal is
// opened afresh by its name, non-blocking, so that the shell's own descriptors keep their
// flags. Where the name cannot be opened again (a terminal owned by another user, after su),
// the descriptors the program inherited are used, and they stay blocking: a read takes only what
// is waiting, and a read or a write that would wait is cut short by a timer's tick, so that
// neither can hold the game or its way out.
#pragma once

#include <cstddef>
#include <string>
#include <sys/types.h>

namespace tavoline::terminal {

// Opens the terminal that `outfd` is (keys are read from the same terminal, whatever standard
// input is). False, with `error`, when it is not a terminal or cannot be reached.
bool opendevice(int outfd, std::string &error);
void closedevice();

int devicereadfd();  // for poll and for the terminal's own calls (modes, size)
int devicewritefd(); // for poll

// Up to `size` bytes of what the terminal holds now: their count, 0 when nothing is waiting,
// -1 when the terminal is gone (hung up, closed).
ssize_t deviceread(unsigned char *bytes, std::size_t size);

// One write: what it took (perhaps less than `length`), or -1 with errno (EAGAIN, EINTR when a
// terminal that takes nothing cut it short). Async-signal-safe.
ssize_t devicewrite(const char *bytes, std::size_t length);

// Writes all of `bytes`, waiting at most `wait_ms` for a terminal that does not take them.
// Async-signal-safe: the crash path gives the terminal back with it.
void boundedwrite(const char *bytes, std::size_t length, int wait_ms);

} // namespace tavoline::terminal

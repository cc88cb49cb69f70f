#include "platform/replay/tap.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "platform/files.h"
#include "platform/platform.h"
#include "platform/replay/endbox.h"

namespace tavoline::replay {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int KEY_ESC = 27;
// Playback waits out a recorded wait at getch in slices, looking for a stop key between them; a
// player's long pause is cut to a few seconds.
constexpr std::uint16_t PACE_SLICE_UNITS = DELAY_UNITS_PER_SECOND / 50;
constexpr std::uint32_t PACE_MAX_MS = 3000;
constexpr std::uint32_t UNITS_PER_MS = DELAY_UNITS_PER_SECOND / 1000;

enum class Mode : std::uint8_t { off, recording, playing };

// For the tests, a disk that fills: the file takes `room` more bytes, then every write fails with
// `error` (0: the disk never fills).
struct FullDisk {
    std::size_t room = 0;
    int error = 0;
};

// The failure the tests ask of the next recording's file (failwrites), and the one of the file
// being written, which takes it over as it is made. Only the file's is forgotten on a reset.
struct Injected {
    FullDisk next;
    FullDisk file;
};

// All on the game's thread, which makes every read and ends the recording on its way out.
struct Tap {
    Mode mode = Mode::off;
    std::uint64_t reads = 0;
    MachineReads machine{nullptr, nullptr, nullptr}; // the platform's reads, attached at start

    // Recording.
    int fd = -1;
    std::string *text = nullptr;
    std::string path; // of the file
    bool measurewaits = false;
    // The first write to the file that failed (errno, 0 for none) and the read it was for: the
    // writing stops there, the game plays on, and the fault is told on leaving.
    int fault = 0;
    std::uint64_t faultread = 0;
    Injected injected;

    // Playback.
    Recording recording;
    EventCursor cursor; // in recording.events, past `upcoming`
    Event upcoming;     // the next event to give
    bool more = false;  // whether there is one
    Event given;        // the last one given
    bool realpace = false;
};

// Never destroyed: a recording may be finished while the program exits.
Tap &tap = *new Tap;

// Written line by line, straight to the file: however the program ends, what was played is on
// the disk. The first failure (a full disk) stops the writing: what follows could only make a
// file with a hole in it.
void writefile(std::string_view line) {
    if (tap.fault != 0) {
        return;
    }
    bool written = false;
    FullDisk &disk = tap.injected.file;
    if (disk.error != 0 && line.size() > disk.room) {
        // The disk of the tests fills: what fits is written, then the write fails.
        files::writeall(tap.fd, line.substr(0, disk.room));
        disk.room = 0;
        errno = disk.error;
    } else {
        if (disk.error != 0) {
            disk.room -= line.size();
        }
        written = files::writeall(tap.fd, line);
    }
    if (!written) {
        tap.fault = errno;
        tap.faultread = tap.reads;
    }
}

void write(const std::string &line) {
    if (tap.mode != Mode::recording) {
        return;
    }
    if (tap.fd >= 0) {
        writefile(line);
    } else if (tap.text != nullptr) {
        *tap.text += line;
    }
}

// Ends the recording: the end line, unless the writing has stopped, and the file closed (a
// file system that reports a full disk only then is heard too).
void closerecording() {
    if (tap.mode != Mode::recording) {
        return;
    }
    const std::string line = endline(tap.reads);
    if (tap.fd >= 0) {
        writefile(line);
        if (close(tap.fd) != 0 && tap.fault == 0) {
            tap.fault = errno;
            tap.faultread = tap.reads;
        }
        tap.fd = -1;
    } else if (tap.text != nullptr) {
        *tap.text += line;
        tap.text = nullptr;
    }
    tap.mode = Mode::off;
}

void record(EventKind kind, std::int32_t value, std::uint32_t wait_ms = 0) {
    Event event;
    event.kind = kind;
    event.read = tap.reads;
    event.value = value;
    event.wait_ms = wait_ms;
    write(eventline(event));
}

const char *what(EventKind kind) {
    switch (kind) {
    case EventKind::hit:
        return "a waiting key";
    case EventKind::key:
        return "a key";
    case EventKind::time:
        return "the time";
    }
    return "";
}

const char *asked(EventKind kind) {
    switch (kind) {
    case EventKind::hit:
        return "looks whether a key is waiting";
    case EventKind::key:
        return "reads a key";
    case EventKind::time:
        return "reads the time";
    }
    return "";
}

int nextline() {
    return tap.more ? tap.upcoming.line : tap.recording.endline;
}

void advance() {
    tap.more = nextevent(tap.recording.events, tap.cursor, tap.upcoming);
}

[[noreturn]] void over(PlaybackOver::Why why, std::string message = {}) {
    throw PlaybackOver{why, std::move(message)};
}

[[noreturn]] void mismatch(const std::string &what) {
    over(PlaybackOver::Why::mismatch, "line " + std::to_string(nextline()) + ": " + what);
}

// A key of the machine during playback: Esc or q stops it; any other is thrown away, an
// extended key whole.
void lookforstop(bool anykey) {
    if (tap.machine.kbhit() == 0) {
        return;
    }
    const int code = tap.machine.getch();
    if (code == 0) {
        tap.machine.getch();
    }
    if (anykey || code == KEY_ESC || code == 'q' || code == 'Q') {
        over(PlaybackOver::Why::stopped);
    }
}

// At real pace the end of the recording is shown in a box over the last picture until a key of
// the machine ends the playback; the cells under the box are put back before it ends. A recording
// cut short says so where it stops.
void waitatend() {
    EndBox box{};
    showendbox(box, tap.recording.cutshort ? ENDBOX_CUTSHORT_TEXT : ENDBOX_TEXT);
    try {
        for (;;) {
            lookforstop(true);
            delay(PACE_SLICE_UNITS);
        }
    } catch (...) {
        hideendbox(box);
        throw;
    }
}

// What stands at a path that a recording is not made at, in the words of a message.
std::string whatexists(const char *path) {
    struct stat info = {};
    if (lstat(path, &info) != 0 || S_ISREG(info.st_mode)) {
        return "the file exists; it is not overwritten";
    }
    return S_ISDIR(info.st_mode)   ? "is a directory"
           : S_ISLNK(info.st_mode) ? "is a symbolic link; a recording is never written through one"
                                   : "is not a regular file";
}

// The read about to be answered, in playback: the event recorded for it, or none. Past the end
// the playback is over; at real pace a box over the last picture says so until a key is pressed.
const Event *playread(EventKind kind) {
    lookforstop(false);
    const std::uint64_t read = tap.reads + 1;
    if (read > tap.recording.endread) {
        if (tap.realpace) {
            waitatend();
        }
        over(PlaybackOver::Why::finished);
    }
    tap.reads = read;
    const Event *event = tap.more ? &tap.upcoming : nullptr;
    if (event == nullptr || event->read != read) {
        if (kind == EventKind::hit) {
            return nullptr; // no key was waiting
        }
        mismatch("at read " + std::to_string(read) + " the game " + asked(kind) +
                 ", but the recording has nothing there");
    }
    if (event->kind != kind) {
        mismatch("at read " + std::to_string(read) + " the recording has " + what(event->kind) +
                 ", but the game " + asked(kind));
    }
    tap.given = *event;
    advance();
    return &tap.given;
}

std::int32_t machineread(EventKind kind) {
    switch (kind) {
    case EventKind::hit:
        return tap.machine.kbhit();
    case EventKind::key:
        return tap.machine.getch();
    case EventKind::time:
        return tap.machine.time();
    }
    return 0;
}

// The machine's answer, written down: a waiting key (only when one is), a key with how long
// getch waited for it, the time.
std::int32_t recordread(EventKind kind) {
    const Clock::time_point asked = Clock::now();
    const std::int32_t value = machineread(kind);
    ++tap.reads;
    switch (kind) {
    case EventKind::hit:
        if (value != 0) {
            record(EventKind::hit, 1);
        }
        break;
    case EventKind::key: {
        std::uint32_t wait_ms = 0;
        if (tap.measurewaits) {
            const auto waited =
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked);
            wait_ms =
                static_cast<std::uint32_t>(std::clamp<long long>(waited.count(), 0, MAX_WAIT_MS));
        }
        record(EventKind::key, value, wait_ms);
        break;
    }
    case EventKind::time:
        record(EventKind::time, value);
        break;
    }
    return value;
}

// The recording's answer; at real pace a key comes after its recorded wait.
std::int32_t playbackread(EventKind kind) {
    const Event *event = playread(kind);
    if (kind == EventKind::hit) {
        return event != nullptr ? 1 : 0;
    }
    if (kind == EventKind::key && tap.realpace) {
        for (std::uint32_t left = std::min(event->wait_ms, PACE_MAX_MS) * UNITS_PER_MS; left > 0;) {
            const std::uint32_t slice = std::min<std::uint32_t>(left, PACE_SLICE_UNITS);
            delay(static_cast<std::uint16_t>(slice));
            left -= slice;
            lookforstop(false);
        }
    }
    return event->value;
}

} // namespace

bool startrecording(const char *path, const GameOptions &options, bool measurewaits,
                    std::string &error) {
    reset();
    // A new file or none, never through a link: an existing file is kept, so that a typo
    // cannot cost a recording.
    std::string why;
    const int fd = files::createnew(path, 0666, why);
    if (fd < 0) {
        const int fault = errno;
        error = std::string(path) + ": " +
                (fault == EEXIST   ? whatexists(path)
                 : fault == ENOENT ? "cannot be made: its directory does not exist"
                                   : "cannot be made: " + why);
        return false;
    }
    tap.fd = fd;
    tap.path = path;
    tap.measurewaits = measurewaits;
    tap.injected.file = std::exchange(tap.injected.next, {});
    tap.mode = Mode::recording;
    write(headtext(options));
    if (tap.fault != 0) {
        // A full disk from the start: said now, and no empty file left to be refused next time.
        error = std::string(path) + ": cannot be written: " + files::reason(tap.fault);
        abandon();
        return false;
    }
    return true;
}

void startrecording(std::string &text, const GameOptions &options) {
    reset();
    tap.text = &text;
    tap.mode = Mode::recording;
    write(headtext(options));
}

bool loadrecording(const char *path, Recording &out, std::string &error) {
    // Read once, into one buffer that the reader looks at in place; only the packed events stay.
    std::string text;
    std::string why;
    if (!files::readwhole(path, text, MAX_FILE_BYTES, why)) {
        error = std::string(path) + ": " + why;
        return false;
    }
    if (!parse(text, out, error)) {
        error = std::string(path) + ": " + error;
        return false;
    }
    return true;
}

void startplayback(Recording recording, bool realpace) {
    reset();
    tap.recording = std::move(recording);
    advance();
    tap.realpace = realpace;
    tap.mode = Mode::playing;
}

void failwrites(std::size_t afterbytes, int error) {
    tap.injected.next = {afterbytes, error};
}

std::string recordingfault() {
    if (tap.fault == 0) {
        return {};
    }
    return tap.path + ": the recording stopped at read " + std::to_string(tap.faultread) + ": " +
           files::reason(tap.fault);
}

void finish() {
    const bool wasrecording = tap.mode == Mode::recording;
    closerecording();
    if (wasrecording && tap.fault != 0) {
        std::fprintf(stderr, "tavoline: %s\n", recordingfault().c_str());
    }
}

void abandon() {
    const bool made = tap.mode == Mode::recording && tap.fd >= 0;
    closerecording();
    if (made) {
        unlink(tap.path.c_str());
    }
    reset();
}

void reset() {
    closerecording();
    tap.mode = Mode::off;
    tap.reads = 0;
    tap.measurewaits = false;
    tap.path.clear();
    tap.fault = 0;
    tap.faultread = 0;
    tap.injected.file = {};
    tap.recording = Recording{};
    tap.cursor = EventCursor{};
    tap.more = false;
    tap.realpace = false;
}

bool recording() {
    return tap.mode == Mode::recording;
}

bool playing() {
    return tap.mode == Mode::playing;
}

std::uint64_t reads() {
    return tap.reads;
}

std::string unplayed() {
    if (tap.mode != Mode::playing || (!tap.more && tap.reads == tap.recording.endread)) {
        return {};
    }
    return "line " + std::to_string(nextline()) + ": the game ended at read " +
           std::to_string(tap.reads) + ", before the recording does";
}

void attach(const MachineReads &machine) {
    tap.machine = machine;
}

std::int32_t read(EventKind kind) {
    switch (tap.mode) {
    case Mode::off:
        break;
    case Mode::recording:
        return recordread(kind);
    case Mode::playing:
        return playbackread(kind);
    }
    return machineread(kind);
}

} // namespace tavoline::replay

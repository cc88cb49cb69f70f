#include "platform/replay/tap.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace tavoline::replay {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int KEY_ESC = 27;
// Playback waits out a recorded wait at getch in slices, looking for a stop key between them; a
// player's long pause is cut to a few seconds.
constexpr std::uint16_t PACE_SLICE_UNITS = DELAY_UNITS_PER_SECOND / 50;
constexpr std::uint32_t PACE_MAX_MS = 3000;
constexpr std::uint32_t UNITS_PER_MS = DELAY_UNITS_PER_SECOND / 1000;

enum class Mode : std::uint8_t { Off, Recording, Playing };

// All on the game's thread, which makes every read and ends the recording on its way out.
struct Tap {
    Mode mode = Mode::Off;
    std::uint64_t reads = 0;
    MachineReads machine{nullptr, nullptr, nullptr}; // the platform's reads, attached at start

    // Recording.
    std::FILE *file = nullptr;
    std::string *text = nullptr;
    std::string path; // of the file
    bool measurewaits = false;

    // Playback.
    Recording recording;
    std::size_t next = 0; // the next event to give
    bool realpace = false;
};

// Never destroyed: a recording may be finished while the program exits.
Tap &tap = *new Tap;

void write(const std::string &line) {
    if (tap.mode != Mode::Recording) {
        return;
    }
    if (tap.file != nullptr) {
        // Flushed line by line: however the program ends, what was played is on the disk.
        std::fputs(line.c_str(), tap.file);
        std::fflush(tap.file);
    } else if (tap.text != nullptr) {
        *tap.text += line;
    }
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
    case EventKind::Hit:
        return "a waiting key";
    case EventKind::Key:
        return "a key";
    case EventKind::Time:
        return "the time";
    }
    return "";
}

const char *asked(EventKind kind) {
    switch (kind) {
    case EventKind::Hit:
        return "looks whether a key is waiting";
    case EventKind::Key:
        return "reads a key";
    case EventKind::Time:
        return "reads the time";
    }
    return "";
}

int nextline() {
    return tap.next < tap.recording.events.size() ? tap.recording.events[tap.next].line
                                                  : tap.recording.endline;
}

[[noreturn]] void over(PlaybackOver::Why why, std::string message = {}) {
    throw PlaybackOver{why, std::move(message)};
}

[[noreturn]] void mismatch(const std::string &what) {
    over(PlaybackOver::Why::Mismatch, "line " + std::to_string(nextline()) + ": " + what);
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
        over(PlaybackOver::Why::Stopped);
    }
}

// The read about to be answered, in playback: the event recorded for it, or none. Past the end
// the playback is over; at real pace the last picture stays until a key is pressed.
const Event *playread(EventKind kind) {
    lookforstop(false);
    const std::uint64_t read = tap.reads + 1;
    if (read > tap.recording.endread) {
        while (tap.realpace) {
            lookforstop(true);
            delay(PACE_SLICE_UNITS);
        }
        over(PlaybackOver::Why::Finished);
    }
    tap.reads = read;
    const Event *event =
        tap.next < tap.recording.events.size() ? &tap.recording.events[tap.next] : nullptr;
    if (event == nullptr || event->read != read) {
        if (kind == EventKind::Hit) {
            return nullptr; // no key was waiting
        }
        mismatch("at read " + std::to_string(read) + " the game " + asked(kind) +
                 ", but the recording has nothing there");
    }
    if (event->kind != kind) {
        mismatch("at read " + std::to_string(read) + " the recording has " + what(event->kind) +
                 ", but the game " + asked(kind));
    }
    ++tap.next;
    return event;
}

std::int32_t machineread(EventKind kind) {
    switch (kind) {
    case EventKind::Hit:
        return tap.machine.kbhit();
    case EventKind::Key:
        return tap.machine.getch();
    case EventKind::Time:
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
    case EventKind::Hit:
        if (value != 0) {
            record(EventKind::Hit, 1);
        }
        break;
    case EventKind::Key: {
        std::uint32_t wait_ms = 0;
        if (tap.measurewaits) {
            const auto waited =
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked);
            wait_ms =
                static_cast<std::uint32_t>(std::clamp<long long>(waited.count(), 0, MAX_WAIT_MS));
        }
        record(EventKind::Key, value, wait_ms);
        break;
    }
    case EventKind::Time:
        record(EventKind::Time, value);
        break;
    }
    return value;
}

// The recording's answer; at real pace a key comes after its recorded wait.
std::int32_t playbackread(EventKind kind) {
    const Event *event = playread(kind);
    if (kind == EventKind::Hit) {
        return event != nullptr ? 1 : 0;
    }
    if (kind == EventKind::Key && tap.realpace) {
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
    // "x": the file is made here or not at all, so that a typo cannot cost a recording.
    std::FILE *file = std::fopen(path, "wx");
    if (file == nullptr) {
        error = std::string(path) + (errno == EEXIST ? ": the file exists; it is not overwritten"
                                                     : ": " + std::string(std::strerror(errno)));
        return false;
    }
    tap.file = file;
    tap.path = path;
    tap.measurewaits = measurewaits;
    tap.mode = Mode::Recording;
    write(headtext(options));
    if (std::ferror(file) != 0) {
        error = std::string(path) + ": cannot be written";
        reset();
        return false;
    }
    return true;
}

void startrecording(std::string &text, const GameOptions &options) {
    reset();
    tap.text = &text;
    tap.mode = Mode::Recording;
    write(headtext(options));
}

bool loadrecording(const char *path, Recording &out, std::string &error) {
    std::FILE *file = std::fopen(path, "rb");
    if (file == nullptr) {
        error = std::string(path) + ": " + std::strerror(errno);
        return false;
    }
    std::string text;
    char buffer[65536];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, file)) {
        text.append(buffer, n);
        if (text.size() > MAX_FILE_BYTES) {
            break; // parse says it is too large
        }
    }
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        error = std::string(path) + ": cannot be read";
        return false;
    }
    if (!parse(text, out, error)) {
        error = std::string(path) + ": " + error;
        return false;
    }
    return true;
}

void startplayback(const Recording &recording, bool realpace) {
    reset();
    tap.recording = recording;
    tap.realpace = realpace;
    tap.mode = Mode::Playing;
}

void finish() {
    if (tap.mode != Mode::Recording) {
        return;
    }
    const std::string line = endline(tap.reads);
    if (tap.file != nullptr) {
        std::fputs(line.c_str(), tap.file);
        std::fclose(tap.file);
        tap.file = nullptr;
    } else if (tap.text != nullptr) {
        *tap.text += line;
        tap.text = nullptr;
    }
    tap.mode = Mode::Off;
}

void abandon() {
    const bool made = tap.mode == Mode::Recording && tap.file != nullptr;
    finish();
    if (made) {
        std::remove(tap.path.c_str());
    }
    reset();
}

void reset() {
    finish();
    tap.mode = Mode::Off;
    tap.reads = 0;
    tap.measurewaits = false;
    tap.path.clear();
    tap.recording = Recording{};
    tap.next = 0;
    tap.realpace = false;
}

bool recording() {
    return tap.mode == Mode::Recording;
}

bool playing() {
    return tap.mode == Mode::Playing;
}

std::uint64_t reads() {
    return tap.reads;
}

std::string unplayed() {
    if (tap.mode != Mode::Playing ||
        (tap.next == tap.recording.events.size() && tap.reads == tap.recording.endread)) {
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
    case Mode::Off:
        break;
    case Mode::Recording:
        return recordread(kind);
    case Mode::Playing:
        return playbackread(kind);
    }
    return machineread(kind);
}

} // namespace tavoline::replay

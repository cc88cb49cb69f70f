#include "platform/replay/recording.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace tavoline::replay {

namespace {

// The words of one line, split at blanks.
constexpr std::size_t MAX_WORDS = 5;
struct Words {
    std::string_view word[MAX_WORDS];
    std::size_t count = 0;
};

bool split(std::string_view line, Words &out) {
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) {
            ++i;
        }
        if (i == line.size()) {
            break;
        }
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
            ++i;
        }
        if (out.count == MAX_WORDS) {
            return false;
        }
        out.word[out.count++] = line.substr(start, i - start);
    }
    return true;
}

// Whether `word` is a whole decimal number (a minus sign allowed), and whether it fits in `out`.
enum class Number { fits, toolarge, notanumber };
Number decimal(std::string_view word, long long &out) {
    if (word.empty() || word[0] == '+') {
        return Number::notanumber;
    }
    const auto [end, fault] = std::from_chars(word.data(), word.data() + word.size(), out);
    if (end != word.data() + word.size() || fault == std::errc::invalid_argument) {
        return Number::notanumber;
    }
    return fault == std::errc::result_out_of_range ? Number::toolarge : Number::fits;
}

std::string quoted(std::string_view word) {
    constexpr std::size_t SHOWN = 20;
    std::string out(1, '\'');
    out.append(word.substr(0, SHOWN));
    out.append(word.size() > SHOWN ? "...'" : "'");
    return out;
}

struct Parser {
    Recording &out;
    std::string &error;
    int lineno = 0;
    bool sawevent = false;
    bool sawend = false;
    bool optionschecked = false;
    int playersline = 0; // the lines of the options, 0 while not given
    int computerline = 0;
    std::uint64_t lastread = 0;

    bool fail(const std::string &what) { return failat(lineno, what); }

    bool failat(int line, const std::string &what) {
        error = "line " + std::to_string(line) + ": " + what;
        return false;
    }

    // Once the options are all given (at the first event or the end): what the command line
    // refuses, a recording is refused too, at the line that makes it so.
    bool checkoptions() {
        if (optionschecked) {
            return true;
        }
        optionschecked = true;
        if (out.options.computer && out.options.players != 2) {
            return failat(std::max(playersline, computerline),
                          "the computer steers the second worm: 'computer 1' needs 'players 2'");
        }
        return true;
    }

    bool readnumber(std::string_view word, const char *what, long long low, long long high,
                    long long &value) {
        const Number kind = decimal(word, value);
        if (kind == Number::notanumber) {
            return fail(std::string(what) + " " + quoted(word) + " is not a number");
        }
        if (kind == Number::toolarge || value < low || value > high) {
            return fail(std::string(what) + " " + quoted(word) + " is out of range (" +
                        std::to_string(low) + " to " + std::to_string(high) + ")");
        }
        return true;
    }

    bool readoption(const Words &w) {
        if (sawevent) {
            return fail("option " + quoted(w.word[0]) + " after the first event");
        }
        if (w.count != 2) {
            return fail(quoted(w.word[0]) + " wants one value");
        }
        long long value = 0;
        if (w.word[0] == "players") {
            if (!readnumber(w.word[1], "the number of players", 1, 2, value)) {
                return false;
            }
            out.options.players = static_cast<int>(value);
            playersline = lineno;
        } else {
            if (!readnumber(w.word[1], w.word[0] == "computer" ? "computer" : "demo", 0, 1,
                            value)) {
                return false;
            }
            (w.word[0] == "computer" ? out.options.computer : out.options.demo) = value != 0;
            if (w.word[0] == "computer") {
                computerline = lineno;
            }
        }
        return true;
    }

    bool readread(std::string_view word, std::uint64_t &read) {
        long long value = 0;
        if (!readnumber(word, "the read", 1, static_cast<long long>(MAX_READS), value)) {
            return false;
        }
        read = static_cast<std::uint64_t>(value);
        return true;
    }

    bool readevent(const Words &w) {
        const std::string_view name = w.word[0];
        Event event;
        event.line = lineno;
        std::size_t least = 2;
        std::size_t most = 2;
        if (name == "hit") {
            event.kind = EventKind::hit;
        } else if (name == "key") {
            event.kind = EventKind::key;
            least = 3;
            most = 4;
        } else if (name == "time") {
            event.kind = EventKind::time;
            least = most = 3;
        } else {
            return fail("unknown event " + quoted(name));
        }
        if (w.count < least) {
            return fail(quoted(name) + " is cut short: " +
                        (name == "hit"   ? "it wants a read number"
                         : name == "key" ? "it wants a read number and a key code"
                                         : "it wants a read number and the seconds"));
        }
        if (w.count > most) {
            return fail(quoted(name) + " has more values than it takes");
        }
        if (!readread(w.word[1], event.read)) {
            return false;
        }
        long long value = 1;
        if (event.kind == EventKind::key) {
            if (!readnumber(w.word[2], "the key code", 0, 255, value)) {
                return false;
            }
            long long wait = 0;
            if (w.count == 4 && !readnumber(w.word[3], "the wait", 0, MAX_WAIT_MS, wait)) {
                return false;
            }
            event.wait_ms = static_cast<std::uint32_t>(wait);
        } else if (event.kind == EventKind::time &&
                   !readnumber(w.word[2], "the time", INT32_MIN, INT32_MAX, value)) {
            return false;
        }
        event.value = static_cast<std::int32_t>(value);
        if (event.read <= lastread) {
            return fail("read " + std::to_string(event.read) + " does not come after read " +
                        std::to_string(lastread));
        }
        if (!checkoptions()) {
            return false;
        }
        lastread = event.read;
        sawevent = true;
        append(out.events, event);
        return true;
    }

    bool readend(const Words &w) {
        if (w.count != 2) {
            return fail("'end' wants the number of reads");
        }
        long long value = 0;
        if (!readnumber(w.word[1], "the number of reads", 0, static_cast<long long>(MAX_READS),
                        value)) {
            return false;
        }
        if (static_cast<std::uint64_t>(value) < lastread) {
            return fail("the end at read " + std::to_string(value) + " comes before read " +
                        std::to_string(lastread));
        }
        if (!checkoptions()) {
            return false;
        }
        out.endread = static_cast<std::uint64_t>(value);
        out.endline = lineno;
        sawend = true;
        return true;
    }

    bool readline(std::string_view line) {
        for (const char c : line) {
            const auto b = static_cast<unsigned char>(c);
            if ((b < ' ' && b != '\t') || b >= 0x7F) {
                return fail("not text (a byte of value " + std::to_string(b) + ")");
            }
        }
        if (line.size() > MAX_LINE_BYTES) {
            return fail("longer than " + std::to_string(MAX_LINE_BYTES) + " characters");
        }
        const std::size_t first = line.find_first_not_of(" \t");
        if (lineno > 1 && first != std::string_view::npos && line[first] == '#') {
            return true;
        }
        Words w;
        if (!split(line, w)) {
            return fail("more words than any line has");
        }
        if (lineno == 1) {
            if (line == FORMAT_LINE) {
                return true;
            }
            if (w.count == 2 && w.word[0] == "tavoline-replay") {
                return fail("version " + quoted(w.word[1]) +
                            " of the format; this program reads version 1");
            }
            if (line != FORMAT_LINE) {
                return fail("not a tavoline recording (it starts with " + quoted(line) + ", not '" +
                            FORMAT_LINE + "')");
            }
            return true;
        }
        if (w.count == 0) {
            return true;
        }
        if (sawend) {
            return fail("something after the end");
        }
        const std::string_view name = w.word[0];
        if (name == "players" || name == "computer" || name == "demo") {
            return readoption(w);
        }
        if (name == "end") {
            return readend(w);
        }
        return readevent(w);
    }
};

} // namespace

bool parse(std::string_view text, Recording &out, std::string &error) {
    out = Recording{};
    Parser parser{out, error};
    if (text.size() > MAX_FILE_BYTES) {
        error = "line 1: larger than " + std::to_string(MAX_FILE_BYTES >> 20) + " MiB";
        return false;
    }
    if (text.empty()) {
        error = "line 1: the file is empty";
        return false;
    }
    // A file that has not ended was cut short where the writing stopped (a full disk, the
    // program killed, a power cut), perhaps in the middle of its last line, whatever that part
    // reads as. It plays up to its last whole line; only a file cut in its first line has
    // nothing to play.
    const auto cutshort = [&](const char *where) {
        error = "line " + std::to_string(parser.lineno) + ": the recording was cut short " + where +
                ": it has no 'end' line";
        return false;
    };
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t newline = text.find('\n', at);
        const bool whole = newline != std::string_view::npos;
        std::string_view line = text.substr(at, whole ? newline - at : std::string_view::npos);
        at = whole ? newline + 1 : text.size();
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1); // written on another system
        }
        ++parser.lineno;
        if (!whole && !parser.sawend && parser.lineno > 1) {
            break; // the part of a line the writing left is not taken for what was written
        }
        const bool read = parser.readline(line);
        if (!whole && !parser.sawend && std::string_view(FORMAT_LINE).starts_with(line)) {
            return cutshort("in this line");
        }
        if (!read) {
            return false;
        }
    }
    if (!parser.sawend) {
        if (parser.lineno <= 1) {
            return cutshort("after this line");
        }
        if (!parser.checkoptions()) {
            return false;
        }
        // The game made at least the reads of its last event; the playback ends at the next.
        out.endread = parser.lastread;
        out.endline = parser.lineno;
        out.cutshort = true;
    }
    return true;
}

std::string headtext(const GameOptions &options) {
    return std::string(FORMAT_LINE) +
           "\n# one event a line: hit READ | key READ CODE [MS] | time READ SECONDS | end READS\n"
           "players " +
           std::to_string(options.players) + "\ncomputer " + (options.computer ? "1" : "0") +
           "\ndemo " + (options.demo ? "1" : "0") + "\n";
}

std::string eventline(const Event &event) {
    char line[96];
    switch (event.kind) {
    case EventKind::hit:
        std::snprintf(line, sizeof line, "hit %llu\n", static_cast<unsigned long long>(event.read));
        break;
    case EventKind::key:
        if (event.wait_ms != 0) {
            std::snprintf(line, sizeof line, "key %llu %d %u\n",
                          static_cast<unsigned long long>(event.read), event.value, event.wait_ms);
        } else {
            std::snprintf(line, sizeof line, "key %llu %d\n",
                          static_cast<unsigned long long>(event.read), event.value);
        }
        break;
    case EventKind::time:
        std::snprintf(line, sizeof line, "time %llu %d\n",
                      static_cast<unsigned long long>(event.read), event.value);
        break;
    }
    return line;
}

std::string endline(std::uint64_t reads) {
    return "end " + std::to_string(reads) + "\n";
}

std::string text(const Recording &recording) {
    std::string out = headtext(recording.options);
    EventCursor cursor;
    Event event;
    while (nextevent(recording.events, cursor, event)) {
        out += eventline(event);
    }
    return out + endline(recording.endread);
}

} // namespace tavoline::replay

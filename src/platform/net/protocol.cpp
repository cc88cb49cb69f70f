#include "platform/net/protocol.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/net/code.h"

namespace tavoline::net {

namespace {

std::uint16_t get16(const std::uint8_t *p) {
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

void put8(std::string &out, unsigned value) {
    out.push_back(static_cast<char>(value & 0xFFu));
}

void put16(std::string &out, unsigned value) {
    put8(out, value >> 8);
    put8(out, value);
}

void put64(std::string &out, std::uint64_t value) {
    for (int shift = 56; shift >= 0; shift -= 8) {
        put8(out, static_cast<unsigned>((value >> shift) & 0xFFu));
    }
}

std::uint64_t get64(const std::uint8_t *p) {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) {
        v = (v << 8) | p[i];
    }
    return v;
}

// The header of a message for `reader`, with the length its row allows: fixed-length types
// are written at their one length; a message of variable length is given its length later.
void header(std::string &out, Side reader, Type type, std::size_t length) {
    const MessageKind *kind = messagekind(reader, static_cast<std::uint8_t>(type));
    if (kind == nullptr || length < kind->min || length > kind->max) {
        std::abort(); // a writer of ours out of the table: a fault of this program, never of input
    }
    put8(out, static_cast<unsigned>(type));
    put16(out, static_cast<unsigned>(length));
}

constexpr std::size_t CELLS_MIN_BYTES =
    messagekind(Side::remote, static_cast<std::uint8_t>(Type::cells))->min;

void header(std::string &out, Side reader, Type type) {
    const MessageKind *kind = messagekind(reader, static_cast<std::uint8_t>(type));
    header(out, reader, type, kind == nullptr ? 0 : kind->max);
}

ReadResult fail(Reader &reader, const char *why) {
    reader.phase = Reader::Phase::failed;
    reader.fault = why;
    return ReadResult::fault;
}

bool validcells(std::span<const std::uint8_t> data) {
    if (data.empty()) {
        return false;
    }
    std::size_t i = 0;
    int end = 0; // where the run before ended
    while (i < data.size()) {
        if (data.size() - i < 3) {
            return false;
        }
        const int start = get16(data.data() + i);
        const int count = data[i + 2];
        if (count == 0 || start < end || start + count > CELLS ||
            data.size() - i - 3 < static_cast<std::size_t>(count) * 2) {
            return false;
        }
        end = start + count;
        i += 3 + static_cast<std::size_t>(count) * 2;
    }
    return true;
}

// Hello and welcome: the name, then the version; ours then has its own fields.
ReadResult readgreeting(Reader &reader, Type type, std::span<const std::uint8_t> p, Message &out) {
    if (p.size() < GREETING_BYTES || std::memcmp(p.data(), PROTOCOL_NAME, 8) != 0) {
        return fail(reader, "the other side is not a tavoline");
    }
    out.type = type;
    out.version = get16(p.data() + 8);
    if (out.version != PROTOCOL_VERSION) {
        reader.phase = Reader::Phase::done;
        return ReadResult::message;
    }
    if (p.size() != (type == Type::hello ? HELLO_BYTES : WELCOME_BYTES)) {
        return fail(reader, "a greeting of the wrong length");
    }
    const std::uint8_t role = p[10];
    if (role != static_cast<std::uint8_t>(Role::guest) &&
        role != static_cast<std::uint8_t>(Role::watcher)) {
        return fail(reader, "an unknown role");
    }
    out.role = static_cast<Role>(role);
    if (type == Type::hello) {
        for (std::size_t i = 0; i < CODE_CHARS; ++i) {
            const char c = static_cast<char>(p[11 + i]);
            if (!iscodechar(c)) {
                return fail(reader, "a code with a character outside its alphabet");
            }
            out.code[i] = c;
        }
        reader.role = out.role;
    }
    reader.phase = Reader::Phase::play;
    return ReadResult::message;
}

// A whole message in the buffer: its fields checked, its order too.
ReadResult decode(Reader &reader, Message &out) {
    const Type type = static_cast<Type>(reader.buffer[0]);
    const std::span<const std::uint8_t> p(reader.buffer + HEADER_BYTES, reader.have - HEADER_BYTES);
    out = Message{};
    out.type = type;
    if (type == Type::bye) {
        if (p[0] == 0 || p[0] > MAX_REASON) {
            return fail(reader, "a bye without a known reason");
        }
        out.reason = static_cast<Reason>(p[0]);
        reader.phase = Reader::Phase::done;
        return ReadResult::message;
    }
    const bool greeting = type == Type::hello || type == Type::welcome;
    if (greeting != (reader.phase == Reader::Phase::hello)) {
        return fail(reader, greeting ? "a second greeting" : "a message before the greeting");
    }
    switch (type) {
    case Type::hello:
    case Type::welcome:
        return readgreeting(reader, type, p, out);
    case Type::key: {
        if (reader.role != Role::guest) {
            return fail(reader, "a key from a watcher");
        }
        out.key = get16(p.data());
        if (out.key == 0 || out.key > 0x1FF) {
            return fail(reader, "a key out of range");
        }
        return ReadResult::message;
    }
    case Type::picture:
        out.data = p;
        reader.picture = true;
        return ReadResult::message;
    case Type::cells:
        if (!reader.picture) {
            return fail(reader, "cells before the first picture");
        }
        if (!validcells(p)) {
            return fail(reader, "a run of cells out of order or off the screen");
        }
        out.data = p;
        return ReadResult::message;
    case Type::cursor:
        if (!reader.picture) {
            return fail(reader, "a cursor before the first picture");
        }
        out.x = p[0];
        out.y = p[1];
        if (p[2] > 1 || (p[2] == 1 && (out.x < 1 || out.x > 80 || out.y < 1 || out.y > 25)) ||
            (p[2] == 0 && (out.x != 0 || out.y != 0))) {
            return fail(reader, "a cursor off the screen");
        }
        out.shown = p[2] == 1;
        return ReadResult::message;
    case Type::sound: {
        const std::uint64_t t = get64(p.data());
        out.time_us = t;
        out.hz = get16(p.data() + 8);
        if (out.hz != 0 && out.hz < MIN_SOUND_HZ) {
            return fail(reader, "a sound below the speaker's range");
        }
        if (reader.anysound && t < reader.lastsound_us) {
            return fail(reader, "a sound earlier than the one before");
        }
        reader.anysound = true;
        reader.lastsound_us = t;
        return ReadResult::message;
    }
    case Type::alive:
        if (reader.side == Side::host) {
            out.taken = get64(p.data());
        }
        return ReadResult::message;
    case Type::bye:
        break;
    }
    return fail(reader, "an unknown message");
}

} // namespace

const char *reasontext(Reason reason) {
    switch (reason) {
    case Reason::quit:
        return "the host quit";
    case Reason::wrongcode:
        return "the code was wrong";
    case Reason::version:
        return "the versions differ";
    case Reason::full:
        return "there is no room: the seat is taken or the watchers are too many";
    case Reason::slow:
        return "the connection was too slow";
    case Reason::fault:
        return "a message broke the protocol";
    case Reason::refused:
        return "too many wrong codes from this address: refused for a while";
    case Reason::left:
        return "the remote left";
    case Reason::timeout:
        return "no greeting came in time";
    case Reason::sentaway:
        return "the host sent the guest away";
    }
    return "no reason";
}

void startreader(Reader &reader, Side side) {
    reader = Reader{};
    reader.side = side;
}

ReadResult read(Reader &reader, std::span<const std::uint8_t> &input, Message &out) {
    if (reader.phase == Reader::Phase::failed) {
        return ReadResult::fault;
    }
    if (reader.phase == Reader::Phase::done) {
        if (!input.empty()) {
            return fail(reader, "bytes after the last message");
        }
        return ReadResult::done;
    }
    while (!input.empty()) {
        // The header first, checked before a byte of the payload is kept.
        std::size_t want = HEADER_BYTES;
        if (reader.have >= HEADER_BYTES) {
            want = HEADER_BYTES + get16(reader.buffer + 1);
        }
        const std::size_t n = std::min(want - reader.have, input.size());
        std::memcpy(reader.buffer + reader.have, input.data(), n);
        reader.have += n;
        reader.taken += n;
        input = input.subspan(n);
        if (reader.have == HEADER_BYTES) {
            const MessageKind *kind = messagekind(reader.side, reader.buffer[0]);
            if (kind == nullptr) {
                return fail(reader, "a message of an unknown type");
            }
            const std::uint16_t length = get16(reader.buffer + 1);
            if (length > kind->max) {
                return fail(reader, "a message too long for its type");
            }
            if (length < kind->min) {
                return fail(reader, "a message too short for its type");
            }
        }
        if (reader.have >= HEADER_BYTES && reader.have == HEADER_BYTES + get16(reader.buffer + 1)) {
            const ReadResult result = decode(reader, out);
            reader.have = 0;
            return result;
        }
    }
    return ReadResult::more;
}

void writehello(std::string &out, Role role, const char (&code)[CODE_CHARS],
                std::uint16_t version) {
    header(out, Side::host, Type::hello, HELLO_BYTES);
    out.append(PROTOCOL_NAME, 8);
    put16(out, version);
    put8(out, static_cast<unsigned>(role));
    out.append(code, CODE_CHARS);
}

void writewelcome(std::string &out, Role role) {
    header(out, Side::remote, Type::welcome, WELCOME_BYTES);
    out.append(PROTOCOL_NAME, 8);
    put16(out, PROTOCOL_VERSION);
    put8(out, static_cast<unsigned>(role));
}

void writepicture(std::string &out, const std::uint8_t *cells) {
    header(out, Side::remote, Type::picture);
    out.append(reinterpret_cast<const char *>(cells), PICTURE_BYTES);
}

void writechanges(std::string &out, const std::uint8_t *before, const std::uint8_t *after) {
    const auto same = [&](int cell) {
        return std::memcmp(before + cell * 2, after + cell * 2, 2) == 0;
    };
    const std::size_t at = out.size();
    header(out, Side::remote, Type::cells, CELLS_MIN_BYTES); // its length set below
    int cell = 0;
    while (cell < CELLS) {
        if (same(cell)) {
            ++cell;
            continue;
        }
        // A run goes on over one unchanged cell (two bytes) rather than start again (three).
        const int start = cell;
        int end = cell + 1;
        while (end < CELLS && end - start < MAX_RUN_CELLS) {
            if (!same(end)) {
                ++end;
            } else if (end + 1 < CELLS && end + 1 - start < MAX_RUN_CELLS && !same(end + 1)) {
                end += 2;
            } else {
                break;
            }
        }
        put16(out, static_cast<unsigned>(start));
        put8(out, static_cast<unsigned>(end - start));
        out.append(reinterpret_cast<const char *>(after + start * 2),
                   static_cast<std::size_t>(end - start) * 2);
        cell = end;
    }
    const std::size_t length = out.size() - at - HEADER_BYTES;
    if (length == 0) {
        out.resize(at);
    } else if (length >= PICTURE_BYTES) {
        out.resize(at);
        writepicture(out, after);
    } else {
        out[at + 1] = static_cast<char>(length >> 8);
        out[at + 2] = static_cast<char>(length & 0xFFu);
    }
}

void writecursor(std::string &out, int x, int y, bool shown) {
    header(out, Side::remote, Type::cursor);
    put8(out, shown ? static_cast<unsigned>(x) : 0u);
    put8(out, shown ? static_cast<unsigned>(y) : 0u);
    put8(out, shown ? 1u : 0u);
}

void writesound(std::string &out, std::uint64_t time_us, std::uint16_t hz) {
    header(out, Side::remote, Type::sound);
    put64(out, time_us);
    put16(out, hz);
}

void writealive(std::string &out) {
    header(out, Side::remote, Type::alive);
}

void writealive(std::string &out, std::uint64_t taken) {
    header(out, Side::host, Type::alive);
    put64(out, taken);
}

void writebye(std::string &out, Reason reason) {
    // A bye reads the same both ways: one row for each side, of one length.
    header(out, Side::host, Type::bye);
    put8(out, static_cast<unsigned>(reason));
}

void writekey(std::string &out, std::uint16_t key) {
    header(out, Side::host, Type::key);
    put16(out, key);
}

} // namespace tavoline::net

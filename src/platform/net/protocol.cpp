#include "platform/net/protocol.h"

#include <algorithm>
#include <cstring>

#include "platform/net/code.h"

namespace tavoline::net {

namespace {

constexpr std::size_t HELLO_BYTES = 8 + 2 + 1 + CODE_CHARS;
constexpr std::size_t WELCOME_BYTES = 8 + 2 + 1;
constexpr std::size_t VERSIONED_BYTES = 8 + 2; // what every version's hello begins with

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

void header(std::string &out, Type type, std::size_t length) {
    put8(out, static_cast<unsigned>(type));
    put16(out, static_cast<unsigned>(length));
}

// The bound on a type's payload for the side that reads it; 0 for a type that side never gets.
std::size_t bound(Side side, Type type) {
    if (side == Side::host) {
        switch (type) {
        case Type::hello:
            return MAX_HELLO_BYTES;
        case Type::key:
            return 2;
        case Type::alive:
            return 0;
        case Type::bye:
            return 1;
        default:
            return 0;
        }
    }
    switch (type) {
    case Type::welcome:
        return MAX_HELLO_BYTES;
    case Type::picture:
    case Type::cells:
        return PICTURE_BYTES;
    case Type::cursor:
        return 3;
    case Type::sound:
        return 10;
    case Type::alive:
        return 0;
    case Type::bye:
        return 1;
    default:
        return 0;
    }
}

bool known(Side side, std::uint8_t type) {
    switch (static_cast<Type>(type)) {
    case Type::hello:
    case Type::key:
        return side == Side::host;
    case Type::welcome:
    case Type::picture:
    case Type::cells:
    case Type::cursor:
    case Type::sound:
        return side == Side::remote;
    case Type::alive:
    case Type::bye:
        return true;
    }
    return false;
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
    if (p.size() < VERSIONED_BYTES || std::memcmp(p.data(), PROTOCOL_NAME, 8) != 0) {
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
        if (p.size() != 1 || p[0] == 0 || p[0] > MAX_REASON) {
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
        if (p.size() != 2) {
            return fail(reader, "a key of the wrong length");
        }
        out.key = get16(p.data());
        if (out.key == 0 || out.key > 0x1FF) {
            return fail(reader, "a key out of range");
        }
        return ReadResult::message;
    }
    case Type::picture:
        if (p.size() != PICTURE_BYTES) {
            return fail(reader, "a picture of the wrong length");
        }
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
        if (p.size() != 3) {
            return fail(reader, "a cursor of the wrong length");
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
        if (p.size() != 10) {
            return fail(reader, "a sound of the wrong length");
        }
        std::uint64_t t = 0;
        for (int i = 0; i < 8; ++i) {
            t = (t << 8) | p[static_cast<std::size_t>(i)];
        }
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
            const std::uint8_t type = reader.buffer[0];
            if (!known(reader.side, type)) {
                return fail(reader, "a message of an unknown type");
            }
            if (get16(reader.buffer + 1) > bound(reader.side, static_cast<Type>(type))) {
                return fail(reader, "a message too long for its type");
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
    header(out, Type::hello, HELLO_BYTES);
    out.append(PROTOCOL_NAME, 8);
    put16(out, version);
    put8(out, static_cast<unsigned>(role));
    out.append(code, CODE_CHARS);
}

void writewelcome(std::string &out, Role role) {
    header(out, Type::welcome, WELCOME_BYTES);
    out.append(PROTOCOL_NAME, 8);
    put16(out, PROTOCOL_VERSION);
    put8(out, static_cast<unsigned>(role));
}

void writepicture(std::string &out, const std::uint8_t *cells) {
    header(out, Type::picture, PICTURE_BYTES);
    out.append(reinterpret_cast<const char *>(cells), PICTURE_BYTES);
}

void writechanges(std::string &out, const std::uint8_t *before, const std::uint8_t *after) {
    const auto same = [&](int cell) {
        return std::memcmp(before + cell * 2, after + cell * 2, 2) == 0;
    };
    const std::size_t at = out.size();
    header(out, Type::cells, 0);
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
    header(out, Type::cursor, 3);
    put8(out, shown ? static_cast<unsigned>(x) : 0u);
    put8(out, shown ? static_cast<unsigned>(y) : 0u);
    put8(out, shown ? 1u : 0u);
}

void writesound(std::string &out, std::uint64_t time_us, std::uint16_t hz) {
    header(out, Type::sound, 10);
    for (int shift = 56; shift >= 0; shift -= 8) {
        put8(out, static_cast<unsigned>((time_us >> shift) & 0xFFu));
    }
    put16(out, hz);
}

void writealive(std::string &out) {
    header(out, Type::alive, 0);
}

void writebye(std::string &out, Reason reason) {
    header(out, Type::bye, 1);
    put8(out, static_cast<unsigned>(reason));
}

void writekey(std::string &out, std::uint16_t key) {
    header(out, Type::key, 2);
    put16(out, key);
}

} // namespace tavoline::net

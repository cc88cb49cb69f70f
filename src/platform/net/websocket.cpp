#include "platform/net/websocket.h"

#include <algorithm>
#include <cstring>

namespace tavoline::net {

namespace {

enum class Opcode : std::uint8_t {
    continuation = 0x0,
    text = 0x1,
    binary = 0x2,
    close = 0x8,
    ping = 0x9,
    pong = 0xA,
};

Opcode opcodeof(const SocketReader &reader) {
    return static_cast<Opcode>(reader.opcode);
}

// A data frame's: a message's first or a continuation.
bool isdata(const SocketReader &reader) {
    return opcodeof(reader) == Opcode::binary || opcodeof(reader) == Opcode::continuation;
}

constexpr std::uint8_t FIN = 0x80;
constexpr std::uint8_t RESERVED = 0x70;
constexpr std::uint8_t MASKED = 0x80;

SocketResult fail(SocketReader &reader, CloseCode code, const char *why) {
    reader.phase = SocketReader::Phase::failed;
    reader.fault = code;
    reader.why = why;
    return SocketResult::fault;
}

// The bytes of the head once its first two are known: the extended length and the mask.
std::size_t headbytes(const SocketReader &reader) {
    const std::uint8_t length = reader.head[1] & 0x7F;
    return 2 + (length == 126 ? 2 : length == 127 ? 8 : 0) + 4;
}

// The first two bytes of a frame, checked before the rest of its head is read.
SocketResult checkstart(SocketReader &reader) {
    const std::uint8_t first = reader.head[0];
    const std::uint8_t second = reader.head[1];
    reader.fin = (first & FIN) != 0;
    reader.opcode = first & 0x0F;
    if ((first & RESERVED) != 0) {
        return fail(reader, CloseCode::protocol, "reserved bits");
    }
    if ((second & MASKED) == 0) {
        return fail(reader, CloseCode::protocol, "an unmasked frame");
    }
    switch (opcodeof(reader)) {
    case Opcode::text:
        return fail(reader, CloseCode::unsupported, "a text frame");
    case Opcode::binary:
        if (reader.inmessage) {
            return fail(reader, CloseCode::protocol, "a message inside a message");
        }
        break;
    case Opcode::continuation:
        if (!reader.inmessage) {
            return fail(reader, CloseCode::protocol, "a continuation of no message");
        }
        break;
    case Opcode::close:
    case Opcode::ping:
    case Opcode::pong:
        if (!reader.fin || (second & 0x7F) > MAX_CONTROL_BYTES) {
            return fail(reader, CloseCode::protocol, "a control frame cut or too long");
        }
        break;
    default:
        return fail(reader, CloseCode::protocol, "a reserved opcode");
    }
    return SocketResult::more;
}

// The whole head: the payload's length, in its shortest form and within the bound.
SocketResult checkhead(SocketReader &reader) {
    const std::uint8_t length = reader.head[1] & 0x7F;
    std::uint64_t bytes = length;
    std::size_t at = 2;
    if (length == 126) {
        bytes = static_cast<std::uint64_t>(reader.head[2]) << 8 | reader.head[3];
        at = 4;
        if (bytes < 126) {
            return fail(reader, CloseCode::protocol, "a length not in its shortest form");
        }
    } else if (length == 127) {
        bytes = 0;
        for (std::size_t i = 2; i < 10; ++i) {
            bytes = bytes << 8 | reader.head[i];
        }
        at = 10;
        if ((bytes >> 63) != 0) {
            return fail(reader, CloseCode::protocol, "a length of 2^63 or more");
        }
        if (bytes <= 0xFFFF) {
            return fail(reader, CloseCode::protocol, "a length not in its shortest form");
        }
    }
    std::memcpy(reader.mask, reader.head + at, 4);
    const bool data = isdata(reader);
    if (data && bytes > MAX_SOCKET_MESSAGE_BYTES - reader.messagebytes) {
        return fail(reader, CloseCode::toobig, "a message too long");
    }
    if (data) {
        reader.inmessage = !reader.fin;
        reader.messagebytes =
            reader.fin ? 0 : reader.messagebytes + static_cast<std::size_t>(bytes);
    }
    reader.left = bytes;
    reader.maskat = 0;
    reader.controlhave = 0;
    reader.phase = SocketReader::Phase::payload;
    return SocketResult::more;
}

// Whether the bytes are UTF-8 (RFC 3629: no overlong form, no surrogate, nothing past U+10FFFF).
// By hand: a close's reason is the one text this door reads, at most 123 bytes, and no library
// here checks UTF-8 without bringing a locale or a text type of its own.
bool isutf8(std::span<const std::uint8_t> bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::uint8_t b = bytes[i];
        std::size_t more = 0;
        std::uint8_t low = 0x80; // the second byte's range, narrowed where the first needs it
        std::uint8_t high = 0xBF;
        if (b < 0x80) {
            ++i;
            continue;
        }
        if (b >= 0xC2 && b <= 0xDF) {
            more = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            more = 2;
            low = b == 0xE0 ? 0xA0 : 0x80;  // no overlong form
            high = b == 0xED ? 0x9F : 0xBF; // no surrogate
        } else if (b >= 0xF0 && b <= 0xF4) {
            more = 3;
            low = b == 0xF0 ? 0x90 : 0x80;  // no overlong form
            high = b == 0xF4 ? 0x8F : 0xBF; // nothing past U+10FFFF
        } else {
            return false;
        }
        if (bytes.size() - i - 1 < more || bytes[i + 1] < low || bytes[i + 1] > high) {
            return false;
        }
        for (std::size_t k = 2; k <= more; ++k) {
            if (bytes[i + k] < 0x80 || bytes[i + k] > 0xBF) {
                return false;
            }
        }
        i += more + 1;
    }
    return true;
}

// A control frame's payload is whole.
SocketResult control(SocketReader &reader, SocketEvent &out) {
    out.bytes = std::span<const std::uint8_t>(reader.control, reader.controlhave);
    if (opcodeof(reader) == Opcode::ping) {
        return SocketResult::ping;
    }
    if (opcodeof(reader) == Opcode::pong) {
        return SocketResult::pong;
    }
    // A close: no code, or a code that may be sent (RFC 6455, 7.4), and a reason in UTF-8.
    reader.phase = SocketReader::Phase::closed;
    if (reader.controlhave == 0) {
        out.code = static_cast<std::uint16_t>(CloseCode::none);
        return SocketResult::close;
    }
    if (reader.controlhave == 1) {
        return fail(reader, CloseCode::protocol, "a close code of one byte");
    }
    const auto code = static_cast<std::uint16_t>(reader.control[0] << 8 | reader.control[1]);
    const bool known = (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1011);
    if (!known && (code < 3000 || code > 4999)) {
        return fail(reader, CloseCode::protocol, "a close code that is never sent");
    }
    if (!isutf8(std::span<const std::uint8_t>(reader.control + 2, reader.controlhave - 2))) {
        return fail(reader, CloseCode::invalid, "a close reason that is not UTF-8");
    }
    out.code = code;
    return SocketResult::close;
}

void writeframe(std::string &out, Opcode opcode, std::span<const std::uint8_t> payload) {
    out += static_cast<char>(FIN | static_cast<std::uint8_t>(opcode));
    const std::size_t n = payload.size();
    if (n < 126) {
        out += static_cast<char>(n);
    } else if (n <= 0xFFFF) {
        out += static_cast<char>(126);
        out += static_cast<char>(n >> 8);
        out += static_cast<char>(n & 0xFF);
    } else {
        out += static_cast<char>(127);
        for (int shift = 56; shift >= 0; shift -= 8) {
            out += static_cast<char>((static_cast<std::uint64_t>(n) >> shift) & 0xFF);
        }
    }
    out.append(reinterpret_cast<const char *>(payload.data()), n);
}

} // namespace

void startsocketreader(SocketReader &reader) {
    reader = SocketReader{};
}

SocketResult readsocket(SocketReader &reader, std::span<const std::uint8_t> &input,
                        std::span<std::uint8_t> room, SocketEvent &out) {
    out = SocketEvent{};
    while (true) {
        switch (reader.phase) {
        case SocketReader::Phase::closed:
        case SocketReader::Phase::failed:
            return SocketResult::fault;
        case SocketReader::Phase::head: {
            if (input.empty()) {
                return SocketResult::more;
            }
            const std::size_t want = reader.have < 2 ? 2 : headbytes(reader);
            const std::size_t n = std::min(want - reader.have, input.size());
            std::memcpy(reader.head + reader.have, input.data(), n);
            reader.have += n;
            input = input.subspan(n);
            if (reader.have < want) {
                return SocketResult::more;
            }
            const SocketResult r = reader.have == 2 ? checkstart(reader) : checkhead(reader);
            if (r == SocketResult::fault) {
                return r;
            }
            break;
        }
        case SocketReader::Phase::payload: {
            const bool data = isdata(reader);
            if (reader.left == 0) {
                reader.phase = SocketReader::Phase::head;
                reader.have = 0;
                if (!data) {
                    return control(reader, out);
                }
                break;
            }
            if (input.empty()) {
                return SocketResult::more;
            }
            std::uint8_t *to = data ? room.data() : reader.control + reader.controlhave;
            const std::size_t space = data ? room.size() : MAX_CONTROL_BYTES - reader.controlhave;
            const std::size_t n =
                std::min({static_cast<std::size_t>(reader.left), input.size(), space});
            for (std::size_t i = 0; i < n; ++i) {
                to[i] = input[i] ^ reader.mask[(reader.maskat + i) % 4];
            }
            reader.maskat = (reader.maskat + n) % 4;
            reader.left -= n;
            input = input.subspan(n);
            if (data) {
                out.bytes = std::span<const std::uint8_t>(room.data(), n);
                if (reader.left == 0) {
                    reader.phase = SocketReader::Phase::head;
                    reader.have = 0;
                }
                return SocketResult::data;
            }
            reader.controlhave += n;
            break;
        }
        }
    }
}

void writebinary(std::string &out, std::span<const std::uint8_t> payload) {
    writeframe(out, Opcode::binary, payload);
}

void writeping(std::string &out, std::span<const std::uint8_t> payload) {
    writeframe(out, Opcode::ping, payload.first(std::min(payload.size(), MAX_CONTROL_BYTES)));
}

void writepong(std::string &out, std::span<const std::uint8_t> payload) {
    writeframe(out, Opcode::pong, payload.first(std::min(payload.size(), MAX_CONTROL_BYTES)));
}

void writeclose(std::string &out, CloseCode code) {
    const auto c = static_cast<std::uint16_t>(code);
    const std::uint8_t payload[2] = {static_cast<std::uint8_t>(c >> 8),
                                     static_cast<std::uint8_t>(c & 0xFF)};
    writeframe(out, Opcode::close, payload);
}

} // namespace tavoline::net

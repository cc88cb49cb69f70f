#include "platform/net/websocket.h"

#include <algorithm>
#include <cstring>

namespace tavoline::net {

namespace {

enum Opcode : std::uint8_t {
    CONTINUATION = 0x0,
    TEXT = 0x1,
    BINARY = 0x2,
    CLOSE = 0x8,
    PING = 0x9,
    PONG = 0xA,
};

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
    switch (reader.opcode) {
    case TEXT:
        return fail(reader, CloseCode::unsupported, "a text frame");
    case BINARY:
        if (reader.inmessage) {
            return fail(reader, CloseCode::protocol, "a message inside a message");
        }
        break;
    case CONTINUATION:
        if (!reader.inmessage) {
            return fail(reader, CloseCode::protocol, "a continuation of no message");
        }
        break;
    case CLOSE:
    case PING:
    case PONG:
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
    const bool data = reader.opcode == BINARY || reader.opcode == CONTINUATION;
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

// A control frame's payload is whole.
SocketResult control(SocketReader &reader, SocketEvent &out) {
    out.bytes = std::span<const std::uint8_t>(reader.control, reader.controlhave);
    if (reader.opcode == PING) {
        return SocketResult::ping;
    }
    if (reader.opcode == PONG) {
        return SocketResult::pong;
    }
    // A close: no code, or a code that may be sent (RFC 6455, 7.4); its reason is not read.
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
    out.code = code;
    return SocketResult::close;
}

void writeframe(std::string &out, std::uint8_t opcode, std::span<const std::uint8_t> payload) {
    out += static_cast<char>(FIN | opcode);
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
            const bool data = reader.opcode == BINARY || reader.opcode == CONTINUATION;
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
    writeframe(out, BINARY, payload);
}

void writeping(std::string &out, std::span<const std::uint8_t> payload) {
    writeframe(out, PING, payload.first(std::min(payload.size(), MAX_CONTROL_BYTES)));
}

void writepong(std::string &out, std::span<const std::uint8_t> payload) {
    writeframe(out, PONG, payload.first(std::min(payload.size(), MAX_CONTROL_BYTES)));
}

void writeclose(std::string &out, CloseCode code) {
    const auto c = static_cast<std::uint16_t>(code);
    const std::uint8_t payload[2] = {static_cast<std::uint8_t>(c >> 8),
                                     static_cast<std::uint8_t>(c & 0xFF)};
    writeframe(out, CLOSE, payload);
}

} // namespace tavoline::net

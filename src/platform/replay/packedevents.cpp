#include "platform/replay/packedevents.h"

namespace tavoline::replay {

namespace {

// An event packed: a head byte (the kind, whether a wait follows, and the step of the line when
// it is small), then little-endian base-128 numbers: the step of the line when it is not small,
// the step of the read, and for a key its code and wait, for a time its seconds (zigzag, as
// they may be negative). A step is counted modulo 2^64 (2^32 for a line), so every event packs,
// whatever comes before it.
constexpr unsigned HEAD_KIND_MASK = 0x03;
constexpr unsigned HEAD_WAIT = 0x04;
constexpr unsigned HEAD_LINE_SHIFT = 3;
constexpr unsigned HEAD_LINE_LARGE = 31; // the step of the line follows the head
constexpr unsigned VARINT_MORE = 0x80;
constexpr unsigned VARINT_BITS = 7;

void putnumber(std::vector<std::uint8_t> &bytes, std::uint64_t value) {
    while (value >= VARINT_MORE) {
        bytes.push_back(static_cast<std::uint8_t>(value | VARINT_MORE));
        value >>= VARINT_BITS;
    }
    bytes.push_back(static_cast<std::uint8_t>(value));
}

std::uint64_t getnumber(const std::vector<std::uint8_t> &bytes, std::size_t &at) {
    std::uint64_t value = 0;
    for (unsigned shift = 0; at < bytes.size() && shift < 64; shift += VARINT_BITS) {
        const std::uint8_t byte = bytes[at++];
        value |= static_cast<std::uint64_t>(byte & ~VARINT_MORE & 0xFFu) << shift;
        if ((byte & VARINT_MORE) == 0) {
            break;
        }
    }
    return value;
}

std::uint64_t zigzag(std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    return (bits << 1) ^ (value < 0 ? 0xFFFFFFFFu : 0u);
}

std::int32_t unzigzag(std::uint64_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    return static_cast<std::int32_t>((bits >> 1) ^ (0u - (bits & 1u)));
}

} // namespace

void append(Events &events, const Event &event) {
    const std::uint32_t linestep =
        static_cast<std::uint32_t>(event.line) - static_cast<std::uint32_t>(events.lastline);
    const bool haswait = event.kind == EventKind::key && event.wait_ms != 0;
    const unsigned small = linestep < HEAD_LINE_LARGE ? linestep : HEAD_LINE_LARGE;
    events.bytes.push_back(static_cast<std::uint8_t>(static_cast<unsigned>(event.kind) |
                                                     (haswait ? HEAD_WAIT : 0u) |
                                                     (small << HEAD_LINE_SHIFT)));
    if (small == HEAD_LINE_LARGE) {
        putnumber(events.bytes, linestep);
    }
    putnumber(events.bytes, event.read - events.lastread);
    if (event.kind != EventKind::hit) {
        putnumber(events.bytes, zigzag(event.value));
    }
    if (haswait) {
        putnumber(events.bytes, event.wait_ms);
    }
    events.lastread = event.read;
    events.lastline = event.line;
    ++events.count;
}

bool nextevent(const Events &events, EventCursor &cursor, Event &out) {
    if (cursor.at >= events.bytes.size()) {
        return false;
    }
    const unsigned head = events.bytes[cursor.at++];
    std::uint32_t linestep = head >> HEAD_LINE_SHIFT;
    if (linestep == HEAD_LINE_LARGE) {
        linestep = static_cast<std::uint32_t>(getnumber(events.bytes, cursor.at));
    }
    out = Event{};
    out.kind = static_cast<EventKind>(head & HEAD_KIND_MASK);
    cursor.line = static_cast<int>(static_cast<std::uint32_t>(cursor.line) + linestep);
    cursor.read += getnumber(events.bytes, cursor.at);
    out.line = cursor.line;
    out.read = cursor.read;
    out.value = out.kind == EventKind::hit ? 1 : unzigzag(getnumber(events.bytes, cursor.at));
    if ((head & HEAD_WAIT) != 0) {
        out.wait_ms = static_cast<std::uint32_t>(getnumber(events.bytes, cursor.at));
    }
    return true;
}

std::vector<Event> unpack(const Events &events) {
    std::vector<Event> out;
    out.reserve(events.count);
    EventCursor cursor;
    Event event;
    while (nextevent(events, cursor, event)) {
        out.push_back(event);
    }
    return out;
}

Events pack(const std::vector<Event> &events) {
    Events out;
    for (const Event &event : events) {
        append(out, event);
    }
    return out;
}

} // namespace tavoline::replay

// The events of a recording as the program holds them, packed; recording.h reads and writes them
// as text, and the tap (tap.h) gives them back to the game one by one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tavoline::replay {

enum class EventKind : std::uint8_t { hit, key, time };

struct Event {
    EventKind kind = EventKind::hit;
    std::uint64_t read = 0; // the read it answers, from 1
    std::int32_t value = 0; // the key code or the seconds; 1 for a hit
    std::uint32_t wait_ms = 0;
    int line = 0; // where it stands in its file; 0 when not read from one
    bool operator==(const Event &other) const {
        return kind == other.kind && read == other.read && value == other.value &&
               wait_ms == other.wait_ms;
    }
};

// The events of a recording, packed one after another in a few bytes each: a long game has
// millions of them, and a playback holds them all. Each is packed against the one before it
// (the read and the line as steps from the last), so they are read back in order, from the
// first, with a cursor.
struct Events {
    std::vector<std::uint8_t> bytes; // the packed events
    std::size_t count = 0;           // how many
    std::uint64_t lastread = 0;      // of the last one packed
    int lastline = 0;
};

// Where a reading of Events stands: the next event's first byte and what it is packed against.
struct EventCursor {
    std::size_t at = 0;
    std::uint64_t read = 0;
    int line = 0;
};

// Packs `event` after the last one. A hit keeps no value (it is 1) and only a key keeps a wait,
// as in the text.
void append(Events &events, const Event &event);
// The event at `cursor`, which then moves past it; false once every event has been read.
bool nextevent(const Events &events, EventCursor &cursor, Event &out);
// All the events, unpacked (the round trip of the tests).
std::vector<Event> unpack(const Events &events);
Events pack(const std::vector<Event> &events);

} // namespace tavoline::replay

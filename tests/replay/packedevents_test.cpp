// The packed store of a recording's events: what is packed comes back.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/replay/packedevents.h"
#include "platform/replay/recording.h"

namespace tavoline::replay {
namespace {

// The packed events give back every value a file may hold, and the lines they stand at, however
// far apart.
TEST(RecordingEvents, PackedGiveBackWhatWasPacked) {
    const std::vector<Event> events = {
        {EventKind::time, 1, INT32_MIN, 0, 2},
        {EventKind::key, 2, 255, MAX_WAIT_MS, 3},
        {EventKind::hit, MAX_READS - 1, 1, 0, 40'000},
        {EventKind::key, MAX_READS, 0, 1, 40'031},
        {EventKind::time, MAX_READS, INT32_MAX, 0, 40'032},
    };
    const Events packed = pack(events);
    EXPECT_EQ(packed.count, events.size());
    const std::vector<Event> back = unpack(packed);
    ASSERT_EQ(back, events);
    for (std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(back[i].line, events[i].line) << "event " << i;
    }
}

} // namespace
} // namespace tavoline::replay

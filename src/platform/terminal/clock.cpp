// delay: waits against absolute deadlines on the steady clock, so that thousands of short waits
// in a row keep their total length instead of adding up each wait's oversleep.
#include <atomic>
#include <chrono>
#include <thread>

#include "platform/platform.h"
#include "platform/terminal/internal.h"

namespace tavoline {

namespace {

using Clock = std::chrono::steady_clock;

// Later than this behind its deadline, the game was held up (a key read, a small terminal, a
// stop) rather than slow, and the waits start afresh instead of rushing to catch up.
constexpr auto HOLDUP = std::chrono::milliseconds(250);

struct Deadlines {
    Clock::time_point base;          // where the count of units started
    std::uint64_t units = 0;         // delay units waited since base
    std::atomic<bool> restart{true}; // set by the game's thread and by the signal thread
};

Deadlines deadlines;

// The deadline after `units` delay units, in whole nanoseconds from the exact count, so that
// rounding never adds up.
Clock::time_point deadlineafter(std::uint64_t units) {
    return deadlines.base +
           std::chrono::nanoseconds(units * 1'000'000'000ull / DELAY_UNITS_PER_SECOND);
}

} // namespace

void delay(std::uint16_t n) {
    terminal::framenow();
    const bool heldup = terminal::waitforroom();
    const Clock::time_point now = Clock::now();
    if (deadlines.restart.exchange(false) || heldup ||
        now - deadlineafter(deadlines.units) > HOLDUP) {
        deadlines.base = now;
        deadlines.units = 0;
    }
    // Whole seconds move into the base, exactly, so that the count never overflows.
    const std::uint64_t seconds = deadlines.units / DELAY_UNITS_PER_SECOND;
    deadlines.base += std::chrono::seconds(seconds);
    deadlines.units -= seconds * DELAY_UNITS_PER_SECOND;
    deadlines.units += n;
    std::this_thread::sleep_until(deadlineafter(deadlines.units));
}

namespace terminal {

void restartdeadlines() {
    deadlines.restart.store(true);
}

} // namespace terminal

} // namespace tavoline

// The limit on guessing codes, on a clock of the test's own: an address is slowed after its wrong
// codes, never shut out, and is not forgotten for a crowd of other addresses.
#include "platform/net/limiter.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace tavoline::net {
namespace {

using namespace std::chrono_literals;

in6_addr v4(std::uint32_t n) {
    in6_addr a{};
    a.s6_addr[10] = 0xFF;
    a.s6_addr[11] = 0xFF;
    a.s6_addr[12] = static_cast<std::uint8_t>(n >> 24);
    a.s6_addr[13] = static_cast<std::uint8_t>(n >> 16);
    a.s6_addr[14] = static_cast<std::uint8_t>(n >> 8);
    a.s6_addr[15] = static_cast<std::uint8_t>(n);
    return a;
}

TEST(Limiter, AnAddressIsSlowedAfterItsWrongCodesAndGetsItsTurnAgain) {
    Guessing g;
    startguessing(g);
    const in6_addr a = v4(0x7F000001);
    const Clock::time_point t0 = Clock::now();
    for (int i = 0; i < MAX_WRONG_CODES; ++i) {
        ASSERT_EQ(guessturn(g, a, t0), t0) << "guess " << i;
        guessed(g, a, false, t0);
    }
    EXPECT_EQ(guessturn(g, a, t0), t0 + GUESS_INTERVAL) << "the next waits";
    EXPECT_EQ(guessturn(g, v4(0x7F000002), t0), t0) << "another address does not";
    guessed(g, a, false, t0 + GUESS_INTERVAL);
    EXPECT_EQ(guessturn(g, a, t0 + GUESS_INTERVAL), t0 + 2 * GUESS_INTERVAL);
    EXPECT_EQ(guessturn(g, a, t0 + WRONG_CODE_WINDOW + 2s), t0 + WRONG_CODE_WINDOW + 2s)
        << "a new window";
}

// The table of addresses is bounded: an address held back keeps its place however many other
// addresses guess once each.
TEST(Limiter, AnAddressHeldBackIsNotForgottenForACrowd) {
    Guessing g;
    startguessing(g);
    const in6_addr a = v4(0x7F000001);
    const Clock::time_point t0 = Clock::now();
    for (int i = 0; i < MAX_WRONG_CODES; ++i) {
        guessed(g, a, false, t0);
    }
    for (std::uint32_t n = 0; n < 2 * MAX_GUESSERS; ++n) {
        guessed(g, v4(0x0A000000 + n), false, t0);
    }
    // All of them together are over their limit too; the address's own turn is the later one.
    EXPECT_EQ(guessturn(g, a, t0 + 500ms), t0 + GUESS_INTERVAL);
}

// All addresses together: MAX_WRONG_CODES_ALL wrong codes from as many addresses, each under its
// own limit, are checked at once; then a fresh address's code waits GUESS_INTERVAL_ALL after the
// last, and so on, four a second; a new window lets them all in at once again.
TEST(Limiter, AllAddressesTogetherAreSlowedAfterTheirWrongCodes) {
    Guessing g;
    startguessing(g);
    const Clock::time_point t0 = Clock::now();
    std::uint32_t next = 0x0A000000;
    for (int i = 0; i < MAX_WRONG_CODES_ALL; ++i) {
        ASSERT_EQ(guessturn(g, v4(next), t0), t0) << "guess " << i;
        guessed(g, v4(next++), false, t0);
    }
    EXPECT_EQ(guessturn(g, v4(next), t0), t0 + GUESS_INTERVAL_ALL) << "a fresh address waits";
    Clock::time_point t = t0 + GUESS_INTERVAL_ALL;
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(guessturn(g, v4(next), t), t);
        guessed(g, v4(next++), false, t);
        EXPECT_EQ(guessturn(g, v4(next), t), t + GUESS_INTERVAL_ALL);
        t += GUESS_INTERVAL_ALL;
    }
    EXPECT_EQ(guessnext(g, v4(next)), t0 + 5 * GUESS_INTERVAL_ALL);
    const Clock::time_point later = t0 + WRONG_CODE_WINDOW + 1s;
    EXPECT_EQ(guessturn(g, v4(next), later), later) << "a new window";
}

// What an address did lately, for the host's choice of who makes room: its wrong codes and its
// connections, in its window; nothing for an address it never met.
TEST(Limiter, TellsAnAddressesStanding) {
    Guessing g;
    startguessing(g);
    const in6_addr a = v4(0x7F000002);
    const Clock::time_point t0 = Clock::now();
    for (int i = 0; i < 3; ++i) {
        arrived(g, a, t0);
    }
    guessed(g, a, false, t0);
    departed(g, a); // a page, no greeting
    EXPECT_EQ(standing(g, a, t0).wrong, 1);
    EXPECT_EQ(standing(g, a, t0).arrivals, 2);
    guessed(g, a, true, t0);
    EXPECT_EQ(standing(g, a, t0).arrivals, 0) << "the right code clears its connections";
    EXPECT_EQ(standing(g, a, t0).wrong, 1);
    EXPECT_EQ(standing(g, v4(0x7F000003), t0).arrivals, 0);
    arrived(g, a, t0);
    EXPECT_EQ(standing(g, a, t0).arrivals, 1);
    EXPECT_EQ(standing(g, a, t0 + WRONG_CODE_WINDOW + 1s).arrivals, 0) << "its window is over";
}

} // namespace
} // namespace tavoline::net

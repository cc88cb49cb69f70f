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

} // namespace
} // namespace tavoline::net

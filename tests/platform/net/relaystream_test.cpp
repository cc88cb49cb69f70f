// The host's stream through a relay, on plaintext and on a clock of the test's own: what is
// published when, the guest's seat, the watchers' asking.
#include "platform/net/relaystream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace tavoline::net {
namespace {

using namespace std::chrono_literals;

struct Published {
    Channel channel;
    std::string plain;
};
std::vector<Published> published;
std::vector<bool> seats;
std::vector<std::uint16_t> keys;

void publish(Channel channel, std::span<const std::uint8_t> plain) {
    published.push_back(
        {channel, std::string(reinterpret_cast<const char *>(plain.data()), plain.size())});
}
void seat(bool seated) {
    seats.push_back(seated);
}
void guestkey(std::uint16_t key) {
    keys.push_back(key);
}

Sender sender(std::uint8_t b) {
    Sender s;
    std::memset(s.id, b, SENDER_BYTES);
    return s;
}

std::span<const std::uint8_t> bytes(const std::string &s) {
    return {reinterpret_cast<const std::uint8_t *>(s.data()), s.size()};
}

class RelayStream : public ::testing::Test {
  protected:
    void SetUp() override {
        published.clear();
        seats.clear();
        keys.clear();
        RelayCode join;
        RelayCode watch;
        ASSERT_TRUE(parsecode("JJJJ-JJJJ-JJJJ-JJJJ", join));
        ASSERT_TRUE(parsecode("WWWW-WWWW-WWWW-WWWW", watch));
        startrelaystream({publish, seat, guestkey}, join, watch, sender(0xAA));
        std::memset(cells, ' ', sizeof cells);
    }
    void frame() { relaystreamframe(cells, 1, 1, true); }
    void flush(bool open = true) { relaystreamflush(open, now); }
    void guest(const Sender &from, const std::string &plain) {
        relaystreamheard(Channel::guest, from, bytes(plain), now);
    }
    // The types of the stream's messages published since the last call: 'P' a picture first,
    // 'c' changes, 'a' an alive, '.' anything else.
    std::string stream() {
        std::string kinds;
        for (const Published &p : published) {
            if (p.channel == Channel::stream) {
                const auto t = static_cast<Type>(p.plain[0]);
                kinds += t == Type::picture ? 'P'
                         : t == Type::cells ? 'c'
                         : t == Type::alive ? 'a'
                                            : '.';
            }
        }
        published.clear();
        return kinds;
    }
    Clock::time_point now{std::chrono::hours(1)};
    std::uint8_t cells[PICTURE_BYTES] = {};
};

TEST_F(RelayStream, APictureFirstThenChangesThenAPictureEveryTwoSeconds) {
    frame();
    flush();
    EXPECT_EQ(stream(), "P");
    cells[100] = 'x';
    frame();
    now += 100ms;
    flush();
    EXPECT_EQ(stream(), "c");
    now += 100ms;
    flush();
    EXPECT_EQ(stream(), "") << "nothing to say yet";
    now += ALIVE_INTERVAL;
    flush();
    EXPECT_EQ(stream(), "a") << "a sign of life after a quiet second";
    now = now - ALIVE_INTERVAL - 200ms + PICTURE_INTERVAL;
    frame();
    flush();
    EXPECT_EQ(stream(), "P");
}

TEST_F(RelayStream, AWatchersAskIsAnsweredAtMostEveryQuarterSecond) {
    frame();
    flush();
    stream();
    std::string again;
    writerelayagain(again);
    for (int i = 0; i < 10; ++i) {
        relaystreamheard(Channel::watchers, sender(static_cast<std::uint8_t>(i)), bytes(again),
                         now);
        now += 50ms;
        cells[i] = 'x';
        frame();
        flush();
    }
    EXPECT_EQ(stream(), "ccccPccccP") << "changes between, a picture each 250 ms";
    EXPECT_EQ(relaystreamcounts().watchers, 10);
}

TEST_F(RelayStream, ChangesDroppedWhileTheRelayIsDownAreMadeGoodByAPicture) {
    frame();
    flush();
    stream();
    cells[0] = 'x';
    frame();
    flush(false);
    EXPECT_EQ(stream(), "");
    now += 10ms;
    cells[2] = 'y';
    frame();
    flush();
    EXPECT_EQ(stream(), "P") << "not the changes of a frame that the remotes never had";
}

TEST_F(RelayStream, TheFirstGuestTakesTheSeatAndOnlyItsKeysSteer) {
    std::string hello;
    std::string key;
    writerelayhello(hello);
    writerelaykey(key, 'w');
    guest(sender(1), key);
    EXPECT_TRUE(seats.empty()) << "a key before a hello seats nobody";
    guest(sender(1), hello);
    ASSERT_EQ(seats, std::vector<bool>{true});
    ASSERT_EQ(published.size(), 1U);
    RelayMessage m;
    ASSERT_TRUE(readrelay(Channel::toguest, bytes(published[0].plain), m));
    EXPECT_EQ(m.type, RelayType::welcome);
    EXPECT_EQ(std::string(m.watch, RELAY_CODE_CHARS), "WWWWWWWWWWWWWWWW");
    EXPECT_EQ(std::memcmp(m.stream.id, sender(0xAA).id, SENDER_BYTES), 0);
    published.clear();
    guest(sender(2), hello);
    ASSERT_EQ(published.size(), 1U);
    ASSERT_TRUE(readrelay(Channel::toguest, bytes(published[0].plain), m));
    EXPECT_EQ(m.type, RelayType::bye);
    EXPECT_EQ(m.reason, Reason::full);
    EXPECT_EQ(std::memcmp(m.to.id, sender(2).id, SENDER_BYTES), 0);
    published.clear();
    guest(sender(2), hello);
    EXPECT_TRUE(published.empty()) << "told at most every FULL_INTERVAL";
    guest(sender(2), key);
    guest(sender(1), key);
    EXPECT_EQ(keys, std::vector<std::uint16_t>{'w'});
    // Silent for RELAY_SILENCE_WAIT: unseated; its next hello seats it again.
    now += RELAY_SILENCE_WAIT;
    flush();
    EXPECT_EQ(seats, (std::vector<bool>{true, false}));
    guest(sender(1), hello);
    EXPECT_EQ(seats, (std::vector<bool>{true, false, true}));
}

TEST_F(RelayStream, SentAwayAndTheHostsQuitAreTold) {
    std::string hello;
    writerelayhello(hello);
    guest(sender(1), hello);
    published.clear();
    RelayCode fresh;
    ASSERT_TRUE(parsecode("FFFF-FFFF-FFFF-FFFF", fresh));
    relaystreamsendaway(fresh, now);
    RelayMessage m;
    ASSERT_EQ(published.size(), 1U);
    ASSERT_TRUE(readrelay(Channel::toguest, bytes(published[0].plain), m));
    EXPECT_EQ(m.reason, Reason::sentaway);
    EXPECT_EQ(seats, (std::vector<bool>{true, false}));
    // The fresh join code is masked in the pictures from now on.
    const std::string shown = "FFFF-FFFF-FFFF-FFFF";
    for (std::size_t i = 0; i < shown.size(); ++i) {
        cells[2 * i] = static_cast<std::uint8_t>(shown[i]);
    }
    published.clear();
    frame();
    relaystreamstop(now);
    ASSERT_FALSE(published.empty());
    EXPECT_EQ(published[0].plain.substr(HEADER_BYTES, 10), std::string("* * * * - ", 10));
    EXPECT_NE(published[0].plain.find(std::string("\x1F\x00\x01\x01", 4)), std::string::npos)
        << "the bye QUIT on the stream";
}

} // namespace
} // namespace tavoline::net

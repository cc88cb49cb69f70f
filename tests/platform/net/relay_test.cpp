// The relay's back channels' messages, its codes and its addresses: what is written reads back
// the same; what is out of form, or of another channel, is refused.
#include "platform/net/relay.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/net/address.h"
#include "platform/net/code.h"

namespace tavoline::net {
namespace {

std::span<const std::uint8_t> bytes(const std::string &s) {
    return {reinterpret_cast<const std::uint8_t *>(s.data()), s.size()};
}

TEST(RelayMessages, ReadBackAsWrittenOnTheirOwnChannel) {
    Sender to;
    Sender stream;
    std::memset(to.id, 7, SENDER_BYTES);
    std::memset(stream.id, 9, SENDER_BYTES);
    RelayCode watch;
    ASSERT_TRUE(parsecode("7KQ2-M9XH-4CAB-2Z12", watch));
    std::string hello, key, bye, again, welcome, byeto;
    writerelayhello(hello);
    writerelaykey(key, 0x148);
    writerelaybye(bye, Reason::left);
    writerelayagain(again);
    writerelaywelcome(welcome, to, watch, stream);
    writerelaybyeto(byeto, to, Reason::sentaway);
    RelayMessage m;
    ASSERT_TRUE(readrelay(Channel::guest, bytes(hello), m));
    EXPECT_EQ(m.type, RelayType::hello);
    EXPECT_EQ(m.version, RELAY_VERSION);
    ASSERT_TRUE(readrelay(Channel::guest, bytes(key), m));
    EXPECT_EQ(m.key, 0x148);
    ASSERT_TRUE(readrelay(Channel::watchers, bytes(bye), m));
    EXPECT_EQ(m.reason, Reason::left);
    ASSERT_TRUE(readrelay(Channel::watchers, bytes(again), m));
    EXPECT_EQ(m.type, RelayType::again);
    ASSERT_TRUE(readrelay(Channel::toguest, bytes(welcome), m));
    EXPECT_EQ(std::memcmp(m.to.id, to.id, SENDER_BYTES), 0);
    EXPECT_EQ(std::memcmp(m.stream.id, stream.id, SENDER_BYTES), 0);
    EXPECT_EQ(std::string(m.watch, RELAY_CODE_CHARS), "7KQ2M9XH4CAB2Z12");
    ASSERT_TRUE(readrelay(Channel::toguest, bytes(byeto), m));
    EXPECT_EQ(m.reason, Reason::sentaway);

    // Each where it does not belong, and out of form.
    EXPECT_FALSE(readrelay(Channel::watchers, bytes(key), m)) << "a watcher's key";
    EXPECT_FALSE(readrelay(Channel::guest, bytes(again), m));
    EXPECT_FALSE(readrelay(Channel::toguest, bytes(hello), m));
    EXPECT_FALSE(readrelay(Channel::guest, bytes(key + "x"), m));
    EXPECT_FALSE(readrelay(Channel::guest, bytes(std::string("\x1F\x00", 2)), m)) << "no reason";
    EXPECT_FALSE(readrelay(Channel::guest, bytes(std::string("\x1F\x63", 2)), m));
    EXPECT_FALSE(readrelay(Channel::guest, {}, m));
    std::string badcode = welcome;
    badcode[1 + SENDER_BYTES + GREETING_BYTES] = 'U';
    EXPECT_FALSE(readrelay(Channel::toguest, bytes(badcode), m));
    std::string badname = hello;
    badname[1] = 'T';
    EXPECT_FALSE(readrelay(Channel::guest, bytes(badname), m));
}

TEST(RelayCodes, FreshShownAndTypedAsTheDirectOnes) {
    RelayCode a;
    RelayCode b;
    ASSERT_TRUE(makecode(a));
    ASSERT_TRUE(makecode(b));
    EXPECT_NE(std::string(a.chars, RELAY_CODE_CHARS), std::string(b.chars, RELAY_CODE_CHARS));
    const std::string shown = showcode(a);
    EXPECT_EQ(shown.size(), 19U);
    RelayCode back;
    ASSERT_TRUE(parsecode(shown, back));
    EXPECT_EQ(std::string(back.chars, RELAY_CODE_CHARS), std::string(a.chars, RELAY_CODE_CHARS));
    ASSERT_TRUE(parsecode("7kq2 m9xh-4cab-2zil", back));
    EXPECT_EQ(std::string(back.chars, RELAY_CODE_CHARS), "7KQ2M9XH4CAB2Z11");
    EXPECT_EQ(showcode(back), "7KQ2-M9XH-4CAB-2Z11");
    EXPECT_FALSE(parsecode("7KQ2M-9XH4C", back)) << "a direct code is no relay's";
    EXPECT_FALSE(parsecode("7KQ2-M9XH-4CAB-2Z12X", back));
    EXPECT_FALSE(parsecode("7KQ2-M9XH-4CAB-2Z1U", back));
}

TEST(RelayAddresses, ReadAsNatssOwnClientsWriteThem) {
    struct Case {
        const char *typed;
        bool ok;
        const char *host;
        std::uint16_t port;
        bool tls;
    };
    const Case cases[] = {
        {"nats://relay.example.org", true, "relay.example.org", 4222, false},
        {"nats://127.0.0.1:14222", true, "127.0.0.1", 14222, false},
        {"tls://relay.example.org:443/", true, "relay.example.org", 443, true},
        {"nats://[::1]:4222", true, "::1", 4222, false},
        {"relay.example.org", false, "", 0, false},
        {"ws://relay.example.org", false, "", 0, false},
        {"nats://", false, "", 0, false},
        {"nats://-oProxyCommand=x", false, "", 0, false},
        {"nats://host:99999", false, "", 0, false},
    };
    for (const Case &c : cases) {
        RelayAddress a;
        std::string error;
        EXPECT_EQ(parserelayaddress(c.typed, a, error), c.ok) << c.typed;
        if (c.ok) {
            EXPECT_EQ(a.host, c.host);
            EXPECT_EQ(a.port, c.port);
            EXPECT_EQ(a.tls, c.tls);
            EXPECT_EQ(showrelay(a).substr(0, 4), c.tls ? "tls:" : "nats");
        } else {
            EXPECT_FALSE(error.empty()) << c.typed;
        }
    }
}

} // namespace
} // namespace tavoline::net

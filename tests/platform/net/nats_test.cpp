// The part of NATS's protocol the relay's client reads and writes: the relay's lines, whole or cut
// anywhere, and what is refused.
#include "platform/net/nats.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavoline::net {
namespace {

struct Event {
    NatsEvent event;
    std::string subject;
    std::uint64_t sid;
    std::string payload;
};

std::span<const std::uint8_t> bytes(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t *>(s.data()), s.size()};
}

// Every event of `stream` fed `chunk` bytes at a time; `fault` when it ended in one.
std::vector<Event> events(const std::string &stream, std::size_t chunk, bool *fault = nullptr,
                          NatsMessage *lastinfo = nullptr) {
    NatsReader reader;
    std::vector<Event> got;
    for (std::size_t at = 0; at < stream.size(); at += chunk) {
        feed(reader, bytes(std::string_view(stream).substr(at, chunk)));
        NatsMessage m;
        NatsRead r;
        while ((r = nextevent(reader, m)) == NatsRead::event) {
            got.push_back(
                {m.event, std::string(m.subject), m.sid,
                 std::string(reinterpret_cast<const char *>(m.payload.data()), m.payload.size())});
            if (m.event == NatsEvent::info && lastinfo != nullptr) {
                *lastinfo = m;
            }
        }
        if (r == NatsRead::fault) {
            if (fault != nullptr) {
                *fault = true;
            }
            return got;
        }
    }
    return got;
}

TEST(Nats, ReadsTheRelaysLinesWholeOrCutAnywhere) {
    const std::string payload("a\r\nb\0c", 6);
    const std::string stream =
        "INFO {\"server_id\":\"X\",\"tls_required\":true,\"max_payload\":1048576,"
        "\"connect_urls\":[\"127.0.0.1:4223\",\"[::1]:4224\"]}\r\n"
        "PING\r\n+OK\r\nMSG tavoline.ABC 3 6\r\n" +
        payload + "\r\nmsg tavoline.ABC 4 reply.x 0\r\n\r\n-ERR 'Slow Consumer'\r\nPONG\r\n";
    for (const std::size_t chunk : {stream.size(), std::size_t{1}, std::size_t{7}}) {
        NatsMessage info;
        bool fault = false;
        const std::vector<Event> got = events(stream, chunk, &fault, &info);
        EXPECT_FALSE(fault);
        ASSERT_EQ(got.size(), 7U) << chunk;
        EXPECT_EQ(got[0].event, NatsEvent::info);
        EXPECT_TRUE(info.tlsrequired);
        EXPECT_EQ(info.maxpayload, 1048576U);
        EXPECT_EQ(info.connecturls, (std::vector<std::string>{"127.0.0.1:4223", "[::1]:4224"}));
        EXPECT_EQ(got[1].event, NatsEvent::ping);
        EXPECT_EQ(got[2].event, NatsEvent::ok);
        EXPECT_EQ(got[3].event, NatsEvent::msg);
        EXPECT_EQ(got[3].subject, "tavoline.ABC");
        EXPECT_EQ(got[3].sid, 3U);
        EXPECT_EQ(got[3].payload, payload) << "a payload holds any byte, CR LF too";
        EXPECT_EQ(got[4].sid, 4U);
        EXPECT_EQ(got[4].payload, "");
        EXPECT_EQ(got[5].event, NatsEvent::err);
        EXPECT_EQ(got[6].event, NatsEvent::pong);
    }
}

TEST(Nats, RefusesWhatIsOutOfForm) {
    const std::string cases[] = {
        "MSG a 1 " + std::to_string(MAX_NATS_PAYLOAD + 1) + "\r\n",
        "MSG a 1 3\r\nabcXY",
        "MSG a x 3\r\nabc\r\n",
        "MSG a 1\r\n",
        "MSG a 1 2 3 4\r\n",
        "HMSG a 1 3 3\r\nabc\r\n",
        "\r\n",
        std::string(MAX_NATS_LINE + 2, 'A'),
    };
    for (const std::string &c : cases) {
        bool fault = false;
        events(c, c.size(), &fault);
        EXPECT_TRUE(fault) << c.substr(0, 40);
    }
}

TEST(Nats, WritesTheClientsLines) {
    std::string out;
    writesub(out, "tavoline.S", 2);
    writepub(out, "tavoline.S", bytes("ab"));
    writeunsub(out, 2);
    writeping(out);
    writepong(out);
    EXPECT_EQ(out, "SUB tavoline.S 2\r\nPUB tavoline.S 2\r\nab\r\nUNSUB 2\r\nPING\r\nPONG\r\n");
    out.clear();
    writeconnect(out, false);
    EXPECT_NE(out.find("\"verbose\":false"), std::string::npos);
    EXPECT_NE(out.find("\"echo\":false"), std::string::npos);
}

} // namespace
} // namespace tavoline::net

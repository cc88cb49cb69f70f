// The browser's door, without sockets: the request reader against what hostile clients send, the
// WebSocket's accept key against the RFC's own example, the frame reader against a table of frames
// that must end the connection, and the frames it must take in any cutting.
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/net/http.h"
#include "platform/net/websocket.h"

namespace tavoline::net {
namespace {

std::span<const std::uint8_t> bytesof(const std::string &s) {
    return {reinterpret_cast<const std::uint8_t *>(s.data()), s.size()};
}

// Reads a request fed `chunk` bytes at a time; the route, or none while it waits for more.
struct Read {
    bool whole = false;
    Route route = Route::badrequest;
    std::size_t left = 0; // bytes after the request, not taken
    std::string key;
};

Read readall(const std::string &text, std::size_t chunk) {
    Request request;
    startrequest(request);
    Read r;
    std::span<const std::uint8_t> all = bytesof(text);
    while (!all.empty() && !r.whole) {
        std::span<const std::uint8_t> piece = all.first(std::min(chunk, all.size()));
        const std::size_t offered = piece.size();
        r.whole = readrequest(request, piece);
        all = all.subspan(offered - piece.size());
    }
    r.route = request.route;
    r.left = all.size();
    r.key.assign(request.key, request.key[0] == 0 ? 0 : sizeof request.key);
    return r;
}

const std::string UPGRADE_HEADERS = "Host: 192.168.1.5:7345\r\n"
                                    "Upgrade: websocket\r\n"
                                    "Connection: keep-alive, Upgrade\r\n"
                                    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                                    "Sec-WebSocket-Version: 13\r\n";
const std::string GOOD_UPGRADE =
    "GET /tavoline HTTP/1.1\r\n" + UPGRADE_HEADERS + "Origin: http://192.168.1.5:7345\r\n\r\n";

TEST(RequestTest, TakesThePageAndTheUpgradeInAnyCutting) {
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{10000}}) {
        const Read page =
            readall("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: x/1\r\n\r\n", chunk);
        EXPECT_TRUE(page.whole);
        EXPECT_EQ(page.route, Route::page);
        // Bytes after the headers are left for the WebSocket's reader.
        const Read socket = readall(GOOD_UPGRADE + "\x82\x80", chunk);
        EXPECT_EQ(socket.route, Route::socket);
        EXPECT_EQ(socket.left, 2U);
        EXPECT_EQ(socket.key, "dGhlIHNhbXBsZSBub25jZQ==");
    }
}

TEST(RequestTest, RefusesWhatHostileClientsSend) {
    const std::string huge(100 * 1024, 'a');
    const struct {
        const char *what;
        std::string request;
        Route route;
    } cases[] = {
        {"garbage", "\x16\x03\x01\x02\x00\x01", Route::badrequest},
        {"a request line of 100 KB", "GET /" + huge + " HTTP/1.1\r\n\r\n", Route::badrequest},
        {"headers of 8 KB and more", "GET / HTTP/1.1\r\nHost: a\r\nX: " + huge + "\r\n\r\n",
         Route::badrequest},
        {"POST", "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 0\r\n\r\n", Route::badmethod},
        {"a body", "GET / HTTP/1.1\r\nHost: a\r\nContent-Length: 5\r\n\r\n", Route::badrequest},
        {"chunks", "GET / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n",
         Route::badrequest},
        {"no Host", "GET / HTTP/1.1\r\n\r\n", Route::badrequest},
        {"two Hosts", "GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", Route::badrequest},
        {"a folded header", "GET / HTTP/1.1\r\nHost: a\r\n b\r\n\r\n", Route::badrequest},
        {"a bare LF", "GET / HTTP/1.1\nHost: a\r\n\r\n", Route::badrequest},
        // Refused at its first LF: its headers never end in a CR LF line to wait for.
        {"bare LFs alone", "GET / HTTP/1.1\nHost: a\n", Route::badrequest},
        {"a bare CR", "GET / HTTP/1.1\rHost: a\r\n", Route::badrequest},
        {"a lower-case get", "get / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", Route::badmethod},
        {"a NUL", std::string("GET / HTTP/1.1\r\nHost: a\0\r\n\r\n", 27), Route::badrequest},
        {"HTTP/2's preface", "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n", Route::badrequest},
        {"two spaces", "GET  / HTTP/1.1\r\nHost: a\r\n\r\n", Route::badrequest},
        {"a climbing path", "GET /../etc/passwd HTTP/1.1\r\nHost: a\r\n\r\n", Route::notfound},
        {"an encoded climb", "GET /%2e%2e/%2E%2E/etc/passwd HTTP/1.1\r\nHost: a\r\n\r\n",
         Route::notfound},
        {"an encoded slash", "GET %2F HTTP/1.1\r\nHost: a\r\n\r\n", Route::notfound},
        {"the page's name", "GET /tavoline.html HTTP/1.1\r\nHost: a\r\n\r\n", Route::notfound},
        {"an absolute form", "GET http://a/ HTTP/1.1\r\nHost: a\r\n\r\n", Route::notfound},
        {"the socket's path with a slash",
         "GET /tavoline/ HTTP/1.1\r\n" + UPGRADE_HEADERS +
             "Origin: http://192.168.1.5:7345\r\n\r\n",
         Route::notfound},
        {"the socket without an upgrade", "GET /tavoline HTTP/1.1\r\nHost: a\r\n\r\n",
         Route::badrequest},
        {"an upgrade without a key",
         "GET /tavoline HTTP/1.1\r\nHost: a\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
         "Sec-WebSocket-Version: 13\r\nOrigin: http://a\r\n\r\n",
         Route::badrequest},
        {"an upgrade with a short key",
         "GET /tavoline HTTP/1.1\r\nHost: a\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
         "Sec-WebSocket-Key: abc==\r\nSec-WebSocket-Version: 13\r\nOrigin: http://a\r\n\r\n",
         Route::badrequest},
        {"an upgrade of another version",
         "GET /tavoline HTTP/1.1\r\nHost: a\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 8\r\n"
         "Origin: http://a\r\n\r\n",
         Route::badversion},
        {"an upgrade over HTTP/1.0",
         "GET /tavoline HTTP/1.0\r\n" + UPGRADE_HEADERS + "Origin: http://192.168.1.5:7345\r\n\r\n",
         Route::badrequest},
        {"a wrong Origin",
         "GET /tavoline HTTP/1.1\r\n" + UPGRADE_HEADERS + "Origin: http://evil.example\r\n\r\n",
         Route::forbidden},
        {"another port's Origin",
         "GET /tavoline HTTP/1.1\r\n" + UPGRADE_HEADERS + "Origin: http://192.168.1.5\r\n\r\n",
         Route::forbidden},
        {"no Origin", "GET /tavoline HTTP/1.1\r\n" + UPGRADE_HEADERS + "\r\n", Route::forbidden},
        {"a null Origin", "GET /tavoline HTTP/1.1\r\n" + UPGRADE_HEADERS + "Origin: null\r\n\r\n",
         Route::forbidden},
    };
    for (const auto &c : cases) {
        const Read r = readall(c.request, 1000);
        EXPECT_TRUE(r.whole) << c.what;
        EXPECT_EQ(r.route, c.route) << c.what;
        EXPECT_LE(c.request.size() - r.left, REQUEST_BYTES) << c.what;
    }
}

// A path that climbs, or names a route through dot segments, encoded or not, is no route: were
// the path ever resolved, "/../" would be the page and "/../tavoline" the socket. Each is asked
// with an upgrade's headers, so that it would be taken for either.
TEST(RequestTest, APathThatClimbsReachesNoRoute) {
    const char *const climbs[] = {"/..",
                                  "/../",
                                  "/../tavoline",
                                  "/tavoline/..",
                                  "/tavoline/../",
                                  "/tavoline/../tavoline",
                                  "/x/../",
                                  "/x/../tavoline",
                                  "/.",
                                  "/./",
                                  "/./tavoline",
                                  "/tavoline/.",
                                  "//",
                                  "//tavoline",
                                  "/%2e%2e/",
                                  "/%2E%2E/tavoline",
                                  "/tavoline/%2e%2e",
                                  "/.%2e/tavoline",
                                  "/%2e%2e%2ftavoline",
                                  "/tavoline%2f..",
                                  "/%2ftavoline",
                                  "/..%5ctavoline",
                                  "/tavoline/..?x=1",
                                  "/%74avoline"};
    for (const char *path : climbs) {
        const Read r = readall(std::string("GET ") + path + " HTTP/1.1\r\n" + UPGRADE_HEADERS +
                                   "Origin: http://192.168.1.5:7345\r\n\r\n",
                               1000);
        EXPECT_TRUE(r.whole) << path;
        EXPECT_EQ(r.route, Route::notfound) << path;
    }
}

TEST(RequestTest, TellsARequestFromTheGamesHello) {
    const std::uint8_t hello[] = {0x01, 0x00, 0x17};
    EXPECT_FALSE(lookslikehttp(hello));
    EXPECT_TRUE(lookslikehttp(bytesof("GET / HTTP/1.1")));
    EXPECT_TRUE(lookslikehttp(bytesof("get / HTTP/1.1"))) << "no hello: answered as HTTP";
}

TEST(RequestTest, ChecksTheOriginAgainstTheHost) {
    EXPECT_TRUE(sameorigin("http://192.168.1.5:7345", "192.168.1.5:7345"));
    EXPECT_TRUE(sameorigin("https://Game.Example.org", "game.example.org"));
    EXPECT_TRUE(sameorigin("http://[::1]:7345", "[::1]:7345"));
    EXPECT_FALSE(sameorigin("http://game.example.org.evil:7345", "game.example.org:7345"));
    EXPECT_FALSE(sameorigin("file://", ""));
    EXPECT_FALSE(sameorigin("ftp://a", "a"));
    EXPECT_FALSE(sameorigin("http://a", ""));
}

TEST(RequestTest, AcceptKeyIsTheRfcsExample) {
    const char key[24] = {'d', 'G', 'h', 'l', 'I', 'H', 'N', 'h', 'b', 'X', 'B', 's',
                          'Z', 'S', 'B', 'u', 'b', '2', '5', 'j', 'Z', 'Q', '=', '='};
    EXPECT_EQ(acceptkey(key), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
    std::string answer;
    writeupgrade(answer, key);
    EXPECT_NE(answer.find("101 Switching Protocols\r\n"), std::string::npos);
    EXPECT_NE(answer.find("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"),
              std::string::npos);
}

TEST(RequestTest, ThePageRunsItsOwnScriptsAloneAndIsNotKept) {
    // The hash of "alert(1)" as a browser's console reports it for a blocked inline script.
    const std::string page = "<html><script>alert(1)</script><SCRIPT type=module></SCRIPT></html>";
    const std::string scripts = pagescripts(page);
    EXPECT_EQ(scripts, "'sha256-bhHHL3z2vDgxUt0W3dWQOrprscmda2Y5pLsLg4GF+pI=' "
                       "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
    std::string head;
    writepagehead(head, page.size(), scripts);
    // Beside them only blob: (the sound's worklet, which only a running script can make), never
    // data:, which markup put into the page could carry.
    EXPECT_NE(head.find("Content-Security-Policy: default-src 'none'; script-src " + scripts +
                        " blob: 'wasm-unsafe-eval';"),
              std::string::npos);
    EXPECT_NE(head.find("connect-src 'self'"), std::string::npos);
    EXPECT_NE(head.find("X-Content-Type-Options: nosniff\r\n"), std::string::npos);
    EXPECT_NE(head.find("Cache-Control: no-store\r\n"), std::string::npos);
    EXPECT_NE(head.find("Content-Length: " + std::to_string(page.size()) + "\r\n"),
              std::string::npos);
    std::string refusal;
    writerefusal(refusal, Route::badmethod);
    EXPECT_EQ(refusal.rfind("HTTP/1.1 405 Method Not Allowed\r\nAllow: GET\r\n", 0), 0U);
}

// A client's frame: masked unless told otherwise.
std::string frame(std::uint8_t first, const std::string &payload, bool masked = true) {
    std::string f(1, static_cast<char>(first));
    const std::uint8_t maskbit = masked ? 0x80 : 0;
    if (payload.size() < 126) {
        f += static_cast<char>(maskbit | payload.size());
    } else {
        f += static_cast<char>(maskbit | 126);
        f += static_cast<char>(payload.size() >> 8);
        f += static_cast<char>(payload.size() & 0xFF);
    }
    const char mask[4] = {0x37, static_cast<char>(0xFA), 0x21, 0x3D};
    if (masked) {
        f.append(mask, 4);
    }
    for (std::size_t i = 0; i < payload.size(); ++i) {
        f += static_cast<char>(payload[i] ^ (masked ? mask[i % 4] : 0));
    }
    return f;
}

struct Events {
    std::string data;
    std::vector<std::string> pings;
    int pongs = 0;
    int closecode = -1;
    CloseCode fault = CloseCode::normal;
    bool failed = false;
};

Events readframes(const std::string &stream, std::size_t chunk, std::size_t roombytes = 4096) {
    SocketReader reader;
    startsocketreader(reader);
    Events e;
    std::vector<std::uint8_t> room(roombytes);
    std::span<const std::uint8_t> all = bytesof(stream);
    while (!all.empty()) {
        std::span<const std::uint8_t> piece = all.first(std::min(chunk, all.size()));
        const std::size_t offered = piece.size();
        SocketEvent event;
        const SocketResult r = readsocket(reader, piece, room, event);
        all = all.subspan(offered - piece.size());
        const std::string bytes(event.bytes.begin(), event.bytes.end());
        if (r == SocketResult::data) {
            e.data += bytes;
        } else if (r == SocketResult::ping) {
            e.pings.push_back(bytes);
        } else if (r == SocketResult::pong) {
            ++e.pongs;
        } else if (r == SocketResult::close) {
            e.closecode = event.code;
            return e;
        } else if (r == SocketResult::fault) {
            e.failed = true;
            e.fault = reader.fault;
            return e;
        }
    }
    return e;
}

TEST(SocketReaderTest, TakesMessagesFragmentsAndControlFramesInAnyCutting) {
    const std::string big(300, 'x');
    const std::string stream = frame(0x82, "hello") + frame(0x02, "ab") + frame(0x89, "p1") +
                               frame(0x00, "") + frame(0x80, "cd") + frame(0x8A, "") +
                               frame(0x82, big) + frame(0x82, "") + frame(0x88, "\x03\xe8");
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{10000}}) {
        for (const std::size_t room : {std::size_t{1}, std::size_t{4096}}) {
            const Events e = readframes(stream, chunk, room);
            EXPECT_FALSE(e.failed);
            EXPECT_EQ(e.data, "helloabcd" + big);
            EXPECT_EQ(e.pings, std::vector<std::string>{"p1"});
            EXPECT_EQ(e.pongs, 1);
            EXPECT_EQ(e.closecode, 1000);
        }
    }
    EXPECT_EQ(readframes(frame(0x88, ""), 100).closecode, 1005);
    // A reason in UTF-8, of one to four bytes a character.
    EXPECT_EQ(readframes(frame(0x88, "\x03\xe8"
                                     "done \xc3\xa9 \xe2\x9c\x93 \xf0\x9f\x8e\xae"),
                         1)
                  .closecode,
              1000);
}

TEST(SocketReaderTest, EndsTheConnectionOnFramesAServerMustRefuse) {
    const std::string longest(MAX_SOCKET_MESSAGE_BYTES, 'x');
    std::string huge = "\x82\xFF";
    huge += std::string("\x80\0\0\0\0\0\0\0", 8) + "mask";
    std::string unshortened = "\x82\xFE";
    unshortened += std::string("\0\x05", 2) + "mask" + "12345";
    const struct {
        const char *what;
        std::string stream;
        CloseCode code;
    } cases[] = {
        {"an unmasked frame", frame(0x82, "hello", false), CloseCode::protocol},
        {"a text frame", frame(0x81, "hello"), CloseCode::unsupported},
        {"a length of 2^63", huge, CloseCode::protocol},
        {"a length not in its shortest form", unshortened, CloseCode::protocol},
        {"a message over the bound", frame(0x82, longest + "x"), CloseCode::toobig},
        {"fragments over the bound", frame(0x02, longest) + frame(0x80, "x"), CloseCode::toobig},
        {"reserved bits", frame(0xC2, "hello"), CloseCode::protocol},
        {"a reserved opcode", frame(0x83, "hello"), CloseCode::protocol},
        {"a continuation of nothing", frame(0x80, "hello"), CloseCode::protocol},
        {"a message inside a message", frame(0x02, "a") + frame(0x82, "b"), CloseCode::protocol},
        {"a fragmented ping", frame(0x09, "a"), CloseCode::protocol},
        {"a ping of 126 bytes", frame(0x89, std::string(126, 'p')), CloseCode::protocol},
        {"a close of one byte", frame(0x88, "\x03"), CloseCode::protocol},
        {"a close code never sent", frame(0x88, "\x03\xed"), CloseCode::protocol},
        {"a close reason not UTF-8", frame(0x88, "\x03\xe8ok\xff"), CloseCode::invalid},
        {"a close reason overlong", frame(0x88, "\x03\xe8\xc0\xaf"), CloseCode::invalid},
        {"a close reason with a surrogate", frame(0x88, "\x03\xe8\xed\xa0\x80"),
         CloseCode::invalid},
        {"a close reason past U+10FFFF", frame(0x88, "\x03\xe8\xf4\x90\x80\x80"),
         CloseCode::invalid},
        {"a close reason cut short", frame(0x88, "\x03\xe8\xe2\x82"), CloseCode::invalid},
    };
    for (const auto &c : cases) {
        for (const std::size_t chunk : {std::size_t{1}, std::size_t{10000}}) {
            const Events e = readframes(c.stream, chunk);
            EXPECT_TRUE(e.failed) << c.what;
            EXPECT_EQ(e.fault, c.code) << c.what;
        }
    }
    // The longest message itself is taken.
    EXPECT_EQ(readframes(frame(0x82, longest), 10000).data, longest);
}

TEST(SocketReaderTest, FramesTheServersMessagesUnmaskedInTheirShortestForm) {
    const struct {
        std::size_t bytes;
        std::string head;
    } cases[] = {
        {0, std::string("\x82\x00", 2)},
        {125, "\x82\x7D"},
        {126, std::string("\x82\x7E\x00\x7E", 4)},
        {65535, "\x82\x7E\xFF\xFF"},
        {65536, std::string("\x82\x7F\0\0\0\0\0\x01\0\0", 10)},
    };
    for (const auto &c : cases) {
        const std::vector<std::uint8_t> payload(c.bytes, 7);
        std::string out;
        writebinary(out, payload);
        EXPECT_EQ(out.substr(0, c.head.size()), c.head) << c.bytes;
        EXPECT_EQ(out.size(), c.head.size() + c.bytes);
    }
    std::string close;
    writeclose(close, CloseCode::goingaway);
    EXPECT_EQ(close, "\x88\x02\x03\xE9");
    std::string pong;
    const std::uint8_t p[] = {'h', 'i'};
    writepong(pong, p);
    EXPECT_EQ(pong, "\x8A\x02hi");
}

// The page and the socket are answered only for a Host that names this host: a number, localhost,
// or a name it was given; a page that another site's name put at this host's address (DNS
// rebinding) gets a short refusal, and so does its upgrade, whatever its Origin.
TEST(RequestTest, ThePageAndTheSocketAreForThisHostsNamesAlone) {
    allowhostnames({"game.example.org", "Gamebox."});
    const struct {
        const char *where;
        bool allowed;
    } cases[] = {
        {"127.0.0.1", true},
        {"192.168.1.5:7345", true},
        {"[::1]:7345", true},
        {"[fe80::1]", true},
        {"localhost:7345", true},
        {"LocalHost.", true},
        {"tab.localhost:8000", true},
        {"game.example.org", true},
        {"GAME.example.org:443", true},
        {"gamebox:7345", true},
        {"evil.example:7345", false},
        {"localhost.evil.example", false},
        {"127.0.0.1.evil.example", false},
        {"game.example.org.evil.example", false},
        {"[::1", false},
        {"[::1]x", false},
        {"[evil.example]", false},
        {"127.0.0.1:x", false},
        {"", false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(hostallowed(c.where), c.allowed) << c.where;
        const std::string where = c.where;
        const Read page = readall("GET / HTTP/1.1\r\nHost: " + where + "\r\n\r\n", 10000);
        EXPECT_EQ(page.route, c.allowed ? Route::page : Route::misdirected) << c.where;
        const Read socket = readall("GET /tavoline HTTP/1.1\r\nHost: " + where +
                                        "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                                        "Sec-WebSocket-Version: 13\r\nOrigin: http://" +
                                        where + "\r\n\r\n",
                                    10000);
        // No Host at all fails the Origin's check first.
        EXPECT_EQ(socket.route, c.allowed       ? Route::socket
                                : where.empty() ? Route::forbidden
                                                : Route::misdirected)
            << c.where;
    }
    allowhostnames({});
    EXPECT_FALSE(hostallowed("game.example.org"));
    EXPECT_TRUE(hostallowed("127.0.0.1"));
}

} // namespace
} // namespace tavoline::net

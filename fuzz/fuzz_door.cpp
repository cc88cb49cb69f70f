// Fuzzes the host's browser door with any bytes: the reader of an HTTP request, then the reader of
// the WebSocket's frames on what follows it. The first byte picks the size of the reads, the room
// for a message's bytes, and whether the frames come alone (a fuzzer seldom writes an upgrade).
// Beyond the sanitizers, the oracles: read in pieces, the bytes give the same route, the same
// events and the same end as read whole; a request never takes more than its bound; an upgrade's
// key is one a client may send; no message's bytes exceed the bound.
// Then the same bytes go to the door's transport itself, over a socket pair, as the host drives
// it: received in pieces, pinged, sent the game's bytes, its page answered or refused, its pings
// answered (when the byte says so) with the pongs a browser sends. Its oracles: a receive never
// gives more than the room, the page is sent only once answered and then as an HTTP answer, and
// the door's own bytes stay bounded.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/net/door.h"
#include "platform/net/http.h"
#include "platform/net/transport.h"
#include "platform/net/websocket.h"

namespace {

using namespace tavoline::net;

std::string readall(std::span<const std::uint8_t> stream, std::size_t chunk, std::size_t roombytes,
                    bool framesonly) {
    std::string log;
    Request request;
    startrequest(request);
    bool whole = framesonly;
    request.route = framesonly ? Route::socket : request.route;
    std::size_t taken = 0;
    while (!whole && !stream.empty()) {
        std::span<const std::uint8_t> piece = stream.first(std::min(chunk, stream.size()));
        const std::size_t offered = piece.size();
        whole = readrequest(request, piece);
        taken += offered - piece.size();
        stream = stream.subspan(offered - piece.size());
    }
    if (taken > REQUEST_BYTES) {
        std::abort();
    }
    log += whole ? "route " + std::to_string(static_cast<int>(request.route)) : "more";
    if (!whole || request.route != Route::socket) {
        return log;
    }
    for (std::size_t i = 0; i < sizeof request.key && !framesonly; ++i) {
        const char c = request.key[i];
        if (c == 0 || (i >= 22 && c != '=')) {
            std::abort();
        }
    }
    SocketReader reader;
    startsocketreader(reader);
    std::uint8_t room[4096];
    std::size_t message = 0;
    while (!stream.empty()) {
        std::span<const std::uint8_t> piece = stream.first(std::min(chunk, stream.size()));
        const std::size_t offered = piece.size();
        SocketEvent event;
        const SocketResult r = readsocket(reader, piece, std::span(room, roombytes), event);
        stream = stream.subspan(offered - piece.size());
        if (r == SocketResult::more) {
            continue;
        }
        if (r == SocketResult::data) {
            message = reader.inmessage || reader.left != 0 ? message + event.bytes.size() : 0;
            if (event.bytes.size() > roombytes || message > MAX_SOCKET_MESSAGE_BYTES) {
                std::abort();
            }
            log.append(reinterpret_cast<const char *>(event.bytes.data()), event.bytes.size());
            continue;
        }
        log += "|" + std::to_string(static_cast<int>(r)) + ":" + std::to_string(event.code) + ":" +
               std::string(event.bytes.begin(), event.bytes.end());
        if (r == SocketResult::fault) {
            if (reader.why == nullptr) {
                std::abort();
            }
            log += std::to_string(static_cast<int>(reader.fault));
            return log;
        }
        if (r == SocketResult::close) {
            return log;
        }
    }
    return log;
}

const std::string UPGRADE =
    "GET /tavoline HTTP/1.1\r\nHost: 127.0.0.1:7345\r\nUpgrade: websocket\r\n"
    "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
    "Sec-WebSocket-Version: 13\r\nOrigin: http://127.0.0.1:7345\r\n\r\n";

// The pings in what the door sent (after its 101's headers): each one's pong, masked as a
// browser's, at the end of `pongs`. `at` is how far `sent` has been read.
void answerpings(const std::string &sent, std::size_t &at, std::string &pongs) {
    if (at == 0) {
        const std::size_t end = sent.find("\r\n\r\n");
        if (end == std::string::npos || sent.rfind("HTTP/1.1 101 ", 0) != 0) {
            return;
        }
        at = end + 4;
    }
    while (sent.size() - at >= 2) {
        const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(sent[at + i]); };
        std::size_t head = 2;
        std::uint64_t length = byte(1) & 0x7F;
        if (length == 126 || length == 127) {
            head = length == 126 ? 4 : 10;
            if (sent.size() - at < head) {
                return;
            }
            length = 0;
            for (std::size_t i = 2; i < head; ++i) {
                length = length << 8 | byte(i);
            }
        }
        if (sent.size() - at < head + length) {
            return;
        }
        if ((byte(0) & 0x0F) == 0x9) {
            pongs += static_cast<char>(0x8A);
            pongs += static_cast<char>(0x80 | length);
            pongs.append(4, '\0'); // a mask of zeros: the payload as it is
            pongs.append(sent, at + head, static_cast<std::size_t>(length));
        }
        at += head + static_cast<std::size_t>(length);
    }
}

// The door's transport on one end of a socket pair, the fuzzer's bytes written into the other in
// pieces of `chunk`; each piece's first byte also says what the host does at that wait.
void drivedoor(std::span<const std::uint8_t> stream, std::size_t chunk) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) != 0) {
        return;
    }
    const int small = 4096; // the page goes out in many sends
    setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    const int peer = pair[1];
    std::unique_ptr<Transport> door = doortransport(pair[0]);
    std::string sent; // all the door sent
    std::size_t parsed = 0;
    std::string pongs;
    bool answered = false;
    const bool http = !stream.empty() && lookslikehttp(stream.first(1));
    for (int wait = 0; wait < 64 && (!stream.empty() || !pongs.empty()); ++wait) {
        const std::uint8_t what = stream.empty() ? 0 : stream[0];
        std::span<const std::uint8_t> piece = stream.first(std::min(chunk, stream.size()));
        stream = stream.subspan(piece.size());
        std::string in(piece.begin(), piece.end());
        if ((what & 0x01) != 0) {
            in += pongs; // a browser's pongs, after the bytes
            pongs.clear();
        }
        (void)!send(peer, in.data(), in.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        std::uint8_t room[512];
        const std::size_t roombytes = 1 + (what >> 3) % sizeof room;
        std::size_t count = 0;
        const Io got = door->receive(std::span(room, roombytes), count);
        if (count > roombytes || (got == Io::moved && count == 0)) {
            std::abort();
        }
        if (door->answerbytes() > 0 && !answered) {
            door->answer((what & 0x02) != 0);
            answered = true;
        }
        if ((what & 0x04) != 0) {
            (void)door->ping();
        }
        (void)door->pinganswered();
        if ((what & 0x08) != 0) {
            std::size_t gone = 0;
            (void)door->send(std::span<const std::uint8_t>(room, roombytes), gone);
            if (gone > roombytes) {
                std::abort();
            }
        }
        std::size_t none = 0;
        (void)door->send({}, none);
        char out[16384];
        for (ssize_t n = 0; (n = recv(peer, out, sizeof out, MSG_DONTWAIT)) > 0;) {
            sent.append(out, static_cast<std::size_t>(n));
        }
        // To a request, nothing is sent before it is whole, and then an HTTP answer.
        if (http && !sent.empty() && sent.rfind("HTTP/1.1 ", 0) != 0 &&
            std::string_view("HTTP/1.1 ").rfind(sent, 0) != 0) {
            std::abort();
        }
        answerpings(sent, parsed, pongs);
        if (got == Io::broken || got == Io::closed) {
            break;
        }
    }
    door->finish();
    door.reset();
    close(peer);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int * /*argc*/, char *** /*argv*/) {
    std::string page = "<!doctype html><title>Tavoline</title><script>go()</script>\n";
    page.append(64 * 1024, 'x');
    setpage(page);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    const std::size_t chunk = 1 + (data[0] & 0x0F);
    const std::size_t room = 1 + ((data[0] >> 4) & 0x07);
    const bool framesonly = (data[0] & 0x80) != 0;
    const std::span<const std::uint8_t> stream(data + 1, size - 1);
    if (readall(stream, stream.size() + 1, 4096, framesonly) !=
        readall(stream, chunk, room, framesonly)) {
        std::abort();
    }
    // Frames alone go to the door after an upgrade that it takes, so that its pings, pongs and
    // messages are reached.
    std::string bytes = framesonly ? UPGRADE : "";
    bytes.append(stream.begin(), stream.end());
    drivedoor(std::span(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size()), chunk);
    return 0;
}

// Fuzzes the host's browser door with any bytes: the reader of an HTTP request, then the reader of
// the WebSocket's frames on what follows it. The first byte picks the size of the reads, the room
// for a message's bytes, and whether the frames come alone (a fuzzer seldom writes an upgrade).
// Beyond the sanitizers, the oracles: read in pieces, the bytes give the same route, the same
// events and the same end as read whole; a request never takes more than its bound; an upgrade's
// key is one a client may send; no message's bytes exceed the bound.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "platform/net/http.h"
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

} // namespace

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
    return 0;
}

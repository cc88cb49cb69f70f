// The host's port has two doors: the game's own protocol, and HTTP for a browser, which fetches
// the page and opens a WebSocket on the same port. The first byte of a connection tells them
// apart (the game's hello begins with 0x01, a request line with a method's capital letter).
// Every connection the host accepts is a door transport: to the host it is a byte stream of the
// game's protocol either way, so that the host's caps, timeouts and code checks are the same for
// a browser. While a connection is HTTP, the door answers it itself and gives the host no byte;
// once it is a WebSocket, the game's bytes travel in binary messages, and pings and the close
// are the door's own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/net/transport.h"

namespace tavoline::net {

// A browser's pings between two messages of the game beyond which it is flooding: a browser
// sends none of its own, and the game's remote sends an alive every second.
inline constexpr int MAX_PINGS_BETWEEN_MESSAGES = 8;
// The largest page served; the browser build is a few hundred KB.
inline constexpr std::size_t MAX_PAGE_BYTES = 8 * 1024 * 1024;

// The transport of a connection the host accepted (it owns fd, non-blocking).
std::unique_ptr<Transport> doortransport(int fd);

// The page served at "/": the browser build's file, read once when the host starts, from the
// build tree when this program is the build tree's, else from where it is installed. Without
// it, a page of one line saying that the browser build is not installed. What it loaded: its
// path, or empty; `why` says why a page that is there could not be had (it cannot be read, it is
// too large), empty when there is none or it was loaded.
std::string loadpage(std::string &why);
// The page as given (the tests'); empty, the one line.
void setpage(std::string bytes);

// For the tests: the door's count of connections it answered as HTTP, and those it upgraded.
struct DoorCounts {
    std::uint64_t requests = 0;
    std::uint64_t upgrades = 0;
};
DoorCounts doorcounts();

} // namespace tavoline::net

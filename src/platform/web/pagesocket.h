// The browser's WebSocket as a transport (net/transport.h): what a page sends goes out as binary
// messages, what comes waits in a queue until the page's loop takes it. The remote's page opens
// one to the host that served it, a hosting page one to its relay. A message that comes wakes the
// game's sleep, so that it is taken at once rather than at the next timer.
#pragma once

#include <memory>
#include <string>

#include "platform/net/transport.h"

namespace tavoline::web {

// A connection to `url` (ws:// or wss://), opening; its first sends wait until it is open.
std::unique_ptr<net::Transport> pagesocket(const std::string &url);

// Whether the socket has opened (its handshake done), for a caller that waits on it.
bool pagesocketopen(const net::Transport &socket);

} // namespace tavoline::web

// The host's second door: the little of HTTP/1.1 that a browser needs to fetch the page and open
// a WebSocket on the host's own port, and nothing more. A strict reader of one request (its
// request line and headers within REQUEST_BYTES, no body) and the writers of the few answers. Pure:
// no sockets, no files. A request names one of two fixed routes; nothing it holds ever becomes a
// file name, and every header it has that the answer does not need is read past and forgotten.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavoline::net {

// The request line and headers together, with the blank line that ends them.
inline constexpr std::size_t REQUEST_BYTES = 8192;
// The page, and the WebSocket that carries the game's protocol.
inline constexpr std::string_view PAGE_PATH = "/";
inline constexpr std::string_view SOCKET_PATH = "/tavoline";

// Whether the first bytes of a connection open an HTTP request rather than the game's hello
// (whose first byte is 0x01): a request line starts with a method's letters. Given at least one
// byte. Lower case too: `get` is no method of HTTP's (methods are case-sensitive), but it is
// plainly a request of someone's, no hello, and is answered as HTTP answers a method that the
// door does not take (405), not with the game's bye.
bool lookslikehttp(std::span<const std::uint8_t> first);

// What the request asks for, once it is whole.
enum class Route : std::uint8_t {
    page,        // GET /
    socket,      // GET /tavoline with a WebSocket upgrade whose checks all passed
    notfound,    // GET of any other path: 404
    badmethod,   // a method other than GET: 405
    badrequest,  // not a request we take (its syntax, too long, a body): 400
    forbidden,   // an upgrade whose Origin is not the host it came to: 403
    badversion,  // an upgrade of another WebSocket version: 426
    busy,        // the page, when the host sends too many at once: 503 (never read from a request)
    misdirected, // the page or the socket asked of a name that is not this host's: 421
};

struct Request {
    enum class Phase : std::uint8_t { reading, done } phase = Phase::reading;
    char buffer[REQUEST_BYTES] = {};
    std::size_t have = 0;
    Route route = Route::badrequest;
    const char *fault = nullptr; // why it is refused, for the tests
    char key[24] = {};           // the Sec-WebSocket-Key of an upgrade, as sent
};

void startrequest(Request &request);

// Takes bytes from the front of `input` (which shrinks) up to the end of the request's headers,
// and no further. True once the request is whole (request.route says what it asks), or it can
// be seen to be bad: more than REQUEST_BYTES, a byte no request holds.
bool readrequest(Request &request, std::span<const std::uint8_t> &input);

// The names a request's Host may give for the page and the socket, beside a numeric address and
// localhost: the host's own (its machine's name, the name it listens on) and a reverse proxy's
// public name. A page that a browser fetched from any other name may be another site's that put
// this host's address under its own name (DNS rebinding), and gets a short refusal. Every name
// once more replaces those before; none, only numbers and localhost.
void allowhostnames(std::vector<std::string> names);
// Whether a Host header ("NAME[:PORT]", "[V6][:PORT]") names this host: a numeric address (no
// other site can put its page at one: the page's origin would be that address), localhost or a
// name under .localhost (the browser's own loopback), or one of the names allowed. The port is
// not looked at: a tunnel or a proxy may give its own.
bool hostallowed(std::string_view where);

// Whether a WebSocket's Origin ("http://HOST[:PORT]" or "https://...") names the host that the
// request's Host header names: the page that opens the socket must be the one this host served
// (or the same host's, through a reverse proxy that passes the Host on).
bool sameorigin(std::string_view origin, std::string_view where);

// The Sec-WebSocket-Accept for a key: base64 of the SHA-1 of the key and the RFC's GUID.
std::string acceptkey(const char (&key)[24]);

// The answers. Each ends the exchange (Connection: close) but the upgrade.
// The page: its bytes follow these headers (not in `out`, as the page is large). `scripts` is
// the Content-Security-Policy's list of the page's own inline scripts ('sha256-...' ...).
void writepagehead(std::string &out, std::size_t bytes, std::string_view scripts);
// 404, 405, 400, 403, 426, 503, 421: a short text saying which.
void writerefusal(std::string &out, Route route);
// 101: the WebSocket is open.
void writeupgrade(std::string &out, const char (&key)[24]);

// The Content-Security-Policy's script sources for a page: the SHA-256 of each of its inline
// scripts, as "'sha256-BASE64' ...", so that only the page's own scripts run (empty
// when it has none).
std::string pagescripts(std::string_view page);

} // namespace tavoline::net

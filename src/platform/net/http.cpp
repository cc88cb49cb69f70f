#include "platform/net/http.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <nettle/base64.h>
#include <nettle/sha1.h>
#include <nettle/sha2.h>
#include <utility>

namespace tavoline::net {

namespace {

// RFC 6455, 1.3: the GUID appended to the client's key before its SHA-1 is taken.
constexpr std::string_view WEBSOCKET_GUID = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
constexpr std::string_view END_OF_HEADERS = "\r\n\r\n";

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameletters(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return lower(x) == lower(y); });
}

// RFC 9110's token: the characters of a method or a header's name.
bool istoken(std::string_view s) {
    if (s.empty()) {
        return false;
    }
    return std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
    });
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
        s.remove_suffix(1);
    }
    return s;
}

// Whether a comma-separated header value (Connection, Upgrade) lists `token`.
bool lists(std::string_view value, std::string_view token) {
    while (!value.empty()) {
        const std::size_t comma = value.find(',');
        if (sameletters(trim(value.substr(0, comma)), token)) {
            return true;
        }
        value = comma == std::string_view::npos ? std::string_view() : value.substr(comma + 1);
    }
    return false;
}

bool isbase64(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/';
}

// A Sec-WebSocket-Key: 16 bytes in base64, 24 characters ending in "==".
bool iskey(std::string_view key) {
    return key.size() == 24 && key[22] == '=' && key[23] == '=' &&
           std::all_of(key.begin(), key.begin() + 22, isbase64);
}

std::string base64(const std::uint8_t *bytes, std::size_t count) {
    std::string out(BASE64_ENCODE_RAW_LENGTH(count), '\0');
    base64_encode_raw(out.data(), count, bytes);
    return out;
}

// The names allowed beside numbers and localhost (allowhostnames), in lower case.
std::vector<std::string> &allowednames() {
    static auto &names = *new std::vector<std::string>; // never destroyed, as the page is not
    return names;
}

std::string lowercase(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), lower);
    return out;
}

Route refuse(Request &request, Route route, const char *why) {
    request.fault = why;
    return route;
}

struct Headers {
    std::string_view where, origin, upgrade, connection, key, version;
    int hosts = 0;
    int origins = 0;
    bool body = false;
};

// The request line and headers in `text` (without the blank line that ends them).
Route parse(Request &request, std::string_view text) {
    const std::size_t lineend = text.find("\r\n");
    const std::string_view line = text.substr(0, lineend);
    text = lineend == std::string_view::npos ? std::string_view() : text.substr(lineend + 2);
    const std::size_t space1 = line.find(' ');
    const std::size_t space2 =
        space1 == std::string_view::npos ? space1 : line.find(' ', space1 + 1);
    if (space2 == std::string_view::npos || line.find(' ', space2 + 1) != std::string_view::npos) {
        return refuse(request, Route::badrequest, "not a request line");
    }
    const std::string_view method = line.substr(0, space1);
    const std::string_view target = line.substr(space1 + 1, space2 - space1 - 1);
    const std::string_view version = line.substr(space2 + 1);
    if (!istoken(method) || target.empty() || (version != "HTTP/1.1" && version != "HTTP/1.0")) {
        return refuse(request, Route::badrequest, "not a request line");
    }
    Headers h;
    while (!text.empty()) {
        const std::size_t end = text.find("\r\n");
        const std::string_view header = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 2);
        const std::size_t colon = header.find(':');
        if (colon == std::string_view::npos || !istoken(header.substr(0, colon))) {
            return refuse(request, Route::badrequest, "not a header"); // a fold, among others
        }
        const std::string_view name = header.substr(0, colon);
        const std::string_view value = trim(header.substr(colon + 1));
        if (sameletters(name, "host")) {
            h.where = value;
            ++h.hosts;
        } else if (sameletters(name, "origin")) {
            h.origin = value;
            ++h.origins;
        } else if (sameletters(name, "upgrade")) {
            h.upgrade = value;
        } else if (sameletters(name, "connection")) {
            h.connection = value;
        } else if (sameletters(name, "sec-websocket-key")) {
            h.key = value;
        } else if (sameletters(name, "sec-websocket-version")) {
            h.version = value;
        } else if (sameletters(name, "transfer-encoding") ||
                   (sameletters(name, "content-length") && value != "0")) {
            h.body = true;
        }
    }
    if (h.hosts != 1 || h.origins > 1 || h.body) {
        return refuse(request, Route::badrequest, "no single Host, or a body");
    }
    if (method != "GET") {
        return refuse(request, Route::badmethod, "not GET");
    }
    // The path alone names the route; a query is read past. Only the two fixed paths exist.
    const std::string_view path = target.substr(0, target.find('?'));
    if (path == PAGE_PATH) {
        return hostallowed(h.where) ? Route::page
                                    : refuse(request, Route::misdirected, "another host's name");
    }
    if (path != SOCKET_PATH) {
        return refuse(request, Route::notfound, "no such path");
    }
    if (!lists(h.upgrade, "websocket") || !lists(h.connection, "upgrade") ||
        version != "HTTP/1.1") {
        return refuse(request, Route::badrequest, "not a WebSocket upgrade");
    }
    if (h.version != "13") {
        return refuse(request, Route::badversion, "another WebSocket version");
    }
    if (!iskey(h.key)) {
        return refuse(request, Route::badrequest, "no WebSocket key");
    }
    if (h.origins != 1 || !sameorigin(h.origin, h.where)) {
        return refuse(request, Route::forbidden, "another Origin");
    }
    if (!hostallowed(h.where)) {
        return refuse(request, Route::misdirected, "another host's name");
    }
    std::memcpy(request.key, h.key.data(), sizeof request.key);
    return Route::socket;
}

void writestatus(std::string &out, std::string_view status) {
    out += "HTTP/1.1 ";
    out += status;
    out += "\r\n";
}

} // namespace

bool lookslikehttp(std::span<const std::uint8_t> first) {
    return !first.empty() &&
           ((first[0] >= 'A' && first[0] <= 'Z') || (first[0] >= 'a' && first[0] <= 'z'));
}

void startrequest(Request &request) {
    request.phase = Request::Phase::reading;
    request.have = 0;
    request.route = Route::badrequest;
    request.fault = nullptr;
    std::memset(request.key, 0, sizeof request.key);
}

bool readrequest(Request &request, std::span<const std::uint8_t> &input) {
    if (request.phase == Request::Phase::done) {
        return true;
    }
    while (!input.empty()) {
        const std::uint8_t byte = input.front();
        input = input.subspan(1);
        // No request holds a control character but in its line ends and between a header's
        // words; seen at once, it need not wait for the rest.
        if ((byte < 0x20 && byte != '\r' && byte != '\n' && byte != '\t') || byte == 0x7F) {
            request.phase = Request::Phase::done;
            request.route = refuse(request, Route::badrequest, "a control character");
            return true;
        }
        // Every line ends in CR LF, and no CR or LF stands alone: seen at once too, so that a
        // request of bare LFs, which would never show the end of its headers, is refused now.
        const bool aftercr = request.have > 0 && request.buffer[request.have - 1] == '\r';
        if ((byte == '\n') != aftercr) {
            request.phase = Request::Phase::done;
            request.route = refuse(request, Route::badrequest, "a bare CR or LF");
            return true;
        }
        request.buffer[request.have++] = static_cast<char>(byte);
        const std::string_view text(request.buffer, request.have);
        if (text.ends_with(END_OF_HEADERS)) {
            request.phase = Request::Phase::done;
            request.route = parse(request, text.substr(0, text.size() - END_OF_HEADERS.size()));
            return true;
        }
        if (request.have == REQUEST_BYTES) {
            request.phase = Request::Phase::done;
            request.route = refuse(request, Route::badrequest, "too long");
            return true;
        }
    }
    return false;
}

void allowhostnames(std::vector<std::string> names) {
    for (std::string &name : names) {
        name = lowercase(name);
        if (!name.empty() && name.back() == '.') {
            name.pop_back();
        }
    }
    allowednames() = std::move(names);
}

bool hostallowed(std::string_view where) {
    std::string_view name = where;
    if (name.starts_with('[')) {
        const std::size_t close = name.find(']');
        if (close == std::string_view::npos ||
            (close + 1 < name.size() && name[close + 1] != ':')) {
            return false;
        }
        const std::string v6(name.substr(1, close - 1));
        in6_addr address{};
        return inet_pton(AF_INET6, v6.c_str(), &address) == 1;
    }
    if (const std::size_t colon = name.find(':'); colon != std::string_view::npos) {
        const std::string_view port = name.substr(colon + 1);
        if (!std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            return false;
        }
        name = name.substr(0, colon);
    }
    std::string plain = lowercase(name);
    if (!plain.empty() && plain.back() == '.') {
        plain.pop_back(); // the root's dot: the same name
    }
    in_addr v4{};
    if (plain.empty()) {
        return false;
    }
    if (inet_pton(AF_INET, plain.c_str(), &v4) == 1 || plain == "localhost" ||
        plain.ends_with(".localhost")) {
        return true;
    }
    const std::vector<std::string> &names = allowednames();
    return std::find(names.begin(), names.end(), plain) != names.end();
}

bool sameorigin(std::string_view origin, std::string_view where) {
    for (const std::string_view scheme : {"http://", "https://"}) {
        if (origin.size() > scheme.size() && sameletters(origin.substr(0, scheme.size()), scheme)) {
            return !where.empty() && sameletters(origin.substr(scheme.size()), where);
        }
    }
    return false;
}

std::string acceptkey(const char (&key)[24]) {
    sha1_ctx sha;
    sha1_init(&sha);
    sha1_update(&sha, sizeof key, reinterpret_cast<const std::uint8_t *>(key));
    sha1_update(&sha, WEBSOCKET_GUID.size(),
                reinterpret_cast<const std::uint8_t *>(WEBSOCKET_GUID.data()));
    std::uint8_t digest[SHA1_DIGEST_SIZE];
    sha1_digest(&sha, sizeof digest, digest);
    return base64(digest, sizeof digest);
}

void writepagehead(std::string &out, std::size_t bytes, std::string_view scripts) {
    writestatus(out, "200 OK");
    out += "Content-Type: text/html; charset=utf-8\r\n";
    out += "Content-Length: " + std::to_string(bytes) + "\r\n";
    // The page's own scripts and its code's compilation run, and it connects to its own host
    // alone (data: is the page's code reading its own bytes, no connection); nothing else is
    // loaded, framed or sent anywhere. blob: is the sound's worklet, which the page's script
    // makes of its own text: only a script already running can make a blob: address, so markup
    // put into the page gains no script by it (a data: script could be written into markup).
    out += "Content-Security-Policy: default-src 'none'; script-src ";
    out += scripts;
    out += scripts.empty() ? "blob: 'wasm-unsafe-eval';" : " blob: 'wasm-unsafe-eval';";
    out +=
        " style-src 'unsafe-inline'; img-src data: blob:; "
        "connect-src 'self' data:; base-uri 'none'; form-action 'none'; frame-ancestors 'none'\r\n";
    out += "X-Content-Type-Options: nosniff\r\n";
    // The page is opened with its codes in the address: neither kept nor passed on.
    out += "Cache-Control: no-store\r\n";
    out += "Referrer-Policy: no-referrer\r\n";
    out += "Connection: close\r\n\r\n";
}

void writerefusal(std::string &out, Route route) {
    std::string_view status = "400 Bad Request";
    std::string_view extra;
    switch (route) {
    case Route::notfound:
        status = "404 Not Found";
        break;
    case Route::badmethod:
        status = "405 Method Not Allowed";
        extra = "Allow: GET\r\n";
        break;
    case Route::forbidden:
        status = "403 Forbidden";
        break;
    case Route::badversion:
        status = "426 Upgrade Required";
        extra = "Sec-WebSocket-Version: 13\r\n";
        break;
    case Route::misdirected:
        status = "421 Misdirected Request";
        break;
    case Route::busy:
        status = "503 Service Unavailable";
        extra = "Retry-After: 2\r\n";
        break;
    case Route::page:
    case Route::socket:
    case Route::badrequest:
        break;
    }
    const std::string body = std::string(status.substr(4)) + "\n";
    writestatus(out, status);
    out += extra;
    out += "Content-Type: text/plain; charset=utf-8\r\n";
    out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    out += "X-Content-Type-Options: nosniff\r\n";
    out += "Cache-Control: no-store\r\n";
    out += "Connection: close\r\n\r\n";
    out += body;
}

void writeupgrade(std::string &out, const char (&key)[24]) {
    writestatus(out, "101 Switching Protocols");
    out += "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: ";
    out += acceptkey(key);
    out += "\r\n\r\n";
}

std::string pagescripts(std::string_view page) {
    std::string out;
    std::string lowered(page);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(), lower);
    std::size_t at = 0;
    while ((at = lowered.find("<script", at)) != std::string::npos) {
        const std::size_t open = lowered.find('>', at);
        const std::size_t close = open == std::string::npos ? open : lowered.find("</script", open);
        if (close == std::string::npos) {
            break;
        }
        sha256_ctx sha;
        sha256_init(&sha);
        sha256_update(&sha, close - open - 1,
                      reinterpret_cast<const std::uint8_t *>(page.data() + open + 1));
        std::uint8_t digest[SHA256_DIGEST_SIZE];
        sha256_digest(&sha, sizeof digest, digest);
        out += (out.empty() ? "'sha256-" : " 'sha256-") + base64(digest, sizeof digest) + "'";
        at = close;
    }
    return out;
}

} // namespace tavoline::net

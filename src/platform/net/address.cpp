#include "platform/net/address.h"

#include <arpa/inet.h>
#include <charconv>
#include <netinet/in.h>

namespace tavoline::net {

namespace {

constexpr std::size_t MAX_NAME = 253; // the longest DNS name

// What each option takes, for the message when a port cannot be read: "http://x" reads as the
// host "http" with the port "//x", and the form says what was meant.
constexpr std::string_view HOST_FORM = "[[ADDRESS:]PORT]";
constexpr std::string_view RELAY_FORM = "nats://HOST[:PORT] or tls://HOST[:PORT]";
constexpr std::string_view WEB_RELAY_FORM = "ws://HOST[:PORT][/PATH] or wss://...";
constexpr std::string_view REMOTE_FORM = "HOST[:PORT] or ssh://[USER@]HOST[:SSHPORT][/PORT]";

bool parseport(std::string_view text, std::uint16_t &out) {
    unsigned value = 0;
    const auto [end, fault] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || fault != std::errc() || end != text.data() + text.size() || value == 0 ||
        value > 65535) {
        return false;
    }
    out = static_cast<std::uint16_t>(value);
    return true;
}

bool alldigits(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

bool namechar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == '_';
}

// A host name or an IPv4 address; or, with `v6`, an IPv6 address (which may hold '%' for a zone).
bool validhost(std::string_view host, bool v6) {
    if (host.empty() || host.size() > MAX_NAME || host[0] == '-') {
        return false;
    }
    for (const char c : host) {
        if (!namechar(c) && !(v6 && (c == ':' || c == '%'))) {
            return false;
        }
    }
    return true;
}

// An IPv6 address as the system reads one, with its zone ("%eth0") if any: a name with colons
// in it ("host:22:33") is none.
bool validv6(std::string_view host) {
    const std::string address(host.substr(0, host.find('%')));
    in6_addr out{};
    return inet_pton(AF_INET6, address.c_str(), &out) == 1;
}

// HOST[:PORT] with HOST maybe "[V6]" or a bare IPv6 address (two colons or more).
bool splithostport(std::string_view text, std::string_view form, std::string &host,
                   std::uint16_t &port, bool &hadport, std::string &error) {
    hadport = false;
    std::string_view h = text;
    std::string_view p;
    bool v6 = false;
    if (!text.empty() && text[0] == '[') {
        const std::size_t close = text.find(']');
        if (close == std::string_view::npos) {
            error = "an IPv6 address without its closing ']'";
            return false;
        }
        h = text.substr(1, close - 1);
        const std::string_view rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (rest[0] != ':') {
                error = "something after the IPv6 address's ']' that is not ':PORT'";
                return false;
            }
            p = rest.substr(1);
            hadport = true;
        }
        v6 = true;
    } else if (const std::size_t colon = text.find(':'); colon != std::string_view::npos) {
        if (text.find(':', colon + 1) != std::string_view::npos) {
            v6 = true; // a bare IPv6 address: no port
        } else {
            h = text.substr(0, colon);
            p = text.substr(colon + 1);
            hadport = true;
        }
    }
    if (hadport && !parseport(p, port)) {
        error = alldigits(p) ? std::string("the port is a number from 1 to 65535")
                             : "the address is " + std::string(form) + " with a number for PORT";
        return false;
    }
    if (v6 && !validv6(h)) {
        error = "not an IPv6 address (a host with a port is HOST:PORT, an IPv6 address with one "
                "[ADDRESS]:PORT)";
        return false;
    }
    if (!validhost(h, v6)) {
        error = "not a host name or address";
        return false;
    }
    host = std::string(h);
    return true;
}

} // namespace

bool parsehostaddress(std::string_view text, Address &out, std::string &error) {
    out = Address{};
    if (text.empty()) {
        return true; // every address, the default port
    }
    if (alldigits(text)) {
        if (!parseport(text, out.port)) {
            error = "the port is a number from 1 to 65535";
            return false;
        }
        return true;
    }
    bool hadport = false;
    return splithostport(text, HOST_FORM, out.host, out.port, hadport, error);
}

bool parseremoteaddress(std::string_view text, Address &out, std::string &error) {
    out = Address{};
    constexpr std::string_view SSH = "ssh://";
    if (text.substr(0, SSH.size()) != SSH) {
        bool hadport = false;
        return splithostport(text, REMOTE_FORM, out.host, out.port, hadport, error);
    }
    out.ssh = true;
    std::string_view rest = text.substr(SSH.size());
    if (const std::size_t slash = rest.find('/'); slash != std::string_view::npos) {
        if (!parseport(rest.substr(slash + 1), out.port)) {
            error = "the game's port after '/' is a number from 1 to 65535";
            return false;
        }
        rest = rest.substr(0, slash);
    }
    if (const std::size_t at = rest.find('@'); at != std::string_view::npos) {
        const std::string_view user = rest.substr(0, at);
        bool ok = !user.empty() && user.size() <= 64 && user[0] != '-';
        for (const char c : user) {
            ok = ok && namechar(c);
        }
        if (!ok) {
            error = "the user holds only letters, digits and . _ - and does not begin with '-'";
            return false;
        }
        out.user = std::string(user);
        rest = rest.substr(at + 1);
    }
    bool hadport = false;
    std::uint16_t sshport = 0;
    if (!splithostport(rest, REMOTE_FORM, out.host, sshport, hadport, error)) {
        return false;
    }
    out.sshport = hadport ? sshport : 0;
    return true;
}

bool parserelayaddress(std::string_view text, RelayAddress &out, std::string &error) {
    out = RelayAddress{};
    constexpr std::string_view PLAIN = "nats://";
    constexpr std::string_view TLS = "tls://";
    std::string_view rest;
    if (text.substr(0, PLAIN.size()) == PLAIN) {
        rest = text.substr(PLAIN.size());
    } else if (text.substr(0, TLS.size()) == TLS) {
        rest = text.substr(TLS.size());
        out.tls = true;
    } else {
        error = "a relay is nats://HOST[:PORT], or tls://HOST[:PORT] for TLS";
        return false;
    }
    if (!rest.empty() && rest.back() == '/') {
        rest.remove_suffix(1);
    }
    bool hadport = false;
    return splithostport(rest, RELAY_FORM, out.host, out.port, hadport, error);
}

bool parsewebrelayaddress(std::string_view text, RelayAddress &out, std::string &error) {
    out = RelayAddress{};
    constexpr std::string_view PLAIN = "ws://";
    constexpr std::string_view TLS = "wss://";
    std::string_view rest;
    if (text.substr(0, PLAIN.size()) == PLAIN) {
        rest = text.substr(PLAIN.size());
        out.port = 80;
    } else if (text.substr(0, TLS.size()) == TLS) {
        rest = text.substr(TLS.size());
        out.tls = true;
        out.port = 443;
    } else {
        error = "a relay's WebSocket address is ws://HOST[:PORT][/PATH] or wss://...";
        return false;
    }
    rest = rest.substr(0, rest.find('/'));
    bool hadport = false;
    if (!splithostport(rest, WEB_RELAY_FORM, out.host, out.port, hadport, error)) {
        return false;
    }
    if (!hadport) {
        out.port = out.tls ? 443 : 80;
    }
    out.web = std::string(text);
    return true;
}

std::string showrelay(const RelayAddress &relay) {
    return (relay.tls ? "tls://" : "nats://") + showaddress(relay.host, relay.port);
}

std::vector<std::string> sshcommand(const Address &address, const char *program) {
    std::vector<std::string> words = {program, "-W", "localhost:" + std::to_string(address.port)};
    if (address.sshport != 0) {
        words.emplace_back("-p");
        words.push_back(std::to_string(address.sshport));
    }
    if (!address.user.empty()) {
        words.emplace_back("-l");
        words.push_back(address.user);
    }
    words.emplace_back("--");
    words.push_back(address.host);
    return words;
}

std::string showaddress(std::string_view host, std::uint16_t port) {
    // Appended in place: GCC 12 warns of an overlap (-Wrestrict, its bug 105651) in the inlined
    // "[" + std::string, which copies nothing that overlaps.
    std::string shown;
    const bool brackets = host.find(':') != std::string_view::npos;
    if (brackets) {
        shown += '[';
    }
    shown += host;
    if (brackets) {
        shown += ']';
    }
    shown += ':';
    shown += std::to_string(port);
    return shown;
}

} // namespace tavoline::net

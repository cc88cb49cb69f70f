// Where a game is hosted and where a remote finds it, as typed on the command line: a port and
// an address, or the OpenSSH account that carries the connection. Pure: nothing is resolved.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavoline::net {

// The port a host listens on and a remote connects to unless told otherwise: one that no
// well-known service uses.
inline constexpr std::uint16_t DEFAULT_PORT = 7345;

struct Address {
    std::string host; // a name or a numeric address, IPv6 without brackets; "" any
    std::uint16_t port = DEFAULT_PORT;
    bool ssh = false;          // reached through `ssh -W`
    std::string user;          // ssh: the account, "" for ssh's own choice
    std::uint16_t sshport = 0; // ssh: the port of its server, 0 for ssh's own choice
};

// --host [[ADDRESS:]PORT], or ADDRESS alone ("[::1]:7345", "127.0.0.1", "7345"); "" for every
// address and the default port. On a fault false and `error` says what is wrong.
bool parsehostaddress(std::string_view text, Address &out, std::string &error);

// --join and --watch: HOST[:PORT], or ssh://[USER@]HOST[:SSHPORT][/PORT]. The user and the host
// of an ssh address hold only letters, digits and . _ - (and : in a bracketed IPv6 address),
// never begin with '-', so that neither can be taken for an option of ssh.
bool parseremoteaddress(std::string_view text, Address &out, std::string &error);

// The command that carries an ssh address's connection, as an argument vector (run without a
// shell): PROGRAM -W localhost:PORT [-p SSHPORT] [-l USER] -- HOST. The user and the host were
// checked when the address was read, so that neither can begin with '-'; "--" ends ssh's options
// in any case, and the user goes in an argument of its own.
std::vector<std::string> sshcommand(const Address &address, const char *program);

// A relay (relay.h): a NATS server, nats://HOST[:PORT] in the clear or tls://HOST[:PORT] with TLS,
// port 4222 unless told otherwise, as NATS's own clients write it.
inline constexpr std::uint16_t RELAY_PORT = 4222;
struct RelayAddress {
    std::string host; // a name or a numeric address, IPv6 without brackets
    std::uint16_t port = RELAY_PORT;
    bool tls = false;
    // A page's: the relay's WebSocket address (ws:// or wss://) as given, which the browser
    // connects to; host, port and tls are read from it.
    std::string web;
};
bool parserelayaddress(std::string_view text, RelayAddress &out, std::string &error);
// A relay's WebSocket address, ws://HOST[:PORT][/PATH] or wss://... (port 80 or 443 unless told),
// as a page connects to it: `out.web` is it as given.
bool parsewebrelayaddress(std::string_view text, RelayAddress &out, std::string &error);
// As it was typed, in full: "nats://relay.example.org:4222", "tls://[::1]:4222".
std::string showrelay(const RelayAddress &relay);

// The address as the host shows it in the command lines it prints: "HOST:PORT", "[V6]:PORT".
std::string showaddress(std::string_view host, std::uint16_t port);

} // namespace tavoline::net

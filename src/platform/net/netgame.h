// The game over the network on the machine: the host's companion of the machine's waits, and
// the remote's loop, which runs on the same machine and back end as the game but shows the
// host's cells instead of playing.
#pragma once

#include <cstdint>
#include <string>

#include "platform/net/address.h"
#include "platform/net/code.h"
#include "platform/net/host.h"
#include "platform/net/protocol.h"

namespace tavoline::net {

// Listens on `where` with fresh codes and attaches the host to the machine, before the game
// starts. `publicname`, when not empty, is a name the page is also served under (a reverse
// proxy's: game.example.org), beside the host's own names and addresses (http.h). False with the
// line to print when it cannot.
bool hostgame(const Address &where, const Seat &seat, const std::string &publicname,
              std::string &error);
// The same through a relay (relay.h): the host connects out, never listens, with codes of the
// relay's. `web` is the relay's WebSocket address for the page's links ("" for wss://HOST).
bool hostrelaygame(const RelayAddress &relay, const std::string &web, const Seat &seat,
                   std::string &error);
// A remote through a relay, greeted as joingame's is.
bool joinrelaygame(const RelayAddress &relay, Role role, const RelayCode &code, std::string &why);

// The command lines that let a guest and a watcher in, as the host shows them. Each stays at its
// place for the whole game; the join line changes when the host sends the guest away (F9).
const char *joinline();
const char *watchline();
// The addresses that let a guest and a watcher in from a browser: the host's page with the code
// in the fragment, which a browser never sends. The join address changes with the join line.
const char *joinlink();
const char *watchlink();

// The remote's connection and greeting, before the terminal is taken; false with the line to
// print. `program` is ssh's, for an ssh address.
bool joingame(const Address &address, Role role, const Code &code, const char *program,
              std::string &why);
// The remote's loop on the started machine: the host's cells shown, keys sent (the guest's, those
// that `ruvakey` says are Ruva's), Esc asks "Leave (Y/N)?". Never returns: the program ends
// through the machine's way out, which prints the line that says why (status 0 when the remote
// left, the host quit or sent the guest away).
[[noreturn]] void runremote(Role role, RuvaKey ruvakey);

} // namespace tavoline::net

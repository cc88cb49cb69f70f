// The page as a guest's or a watcher's screen of a native host: opened from the host's own port
// with `#join=CODE` or `#watch=CODE`, it speaks the game's protocol to the host through a
// WebSocket on the same port (wss:// when the page came by HTTPS), with the native remote's own
// code (net/remote.cpp) and screen (net/remotescreen.cpp): the host's cells, cursor and speaker
// shown, the guest's keys sent, Esc asks "Leave (Y/N)?", and when the game ends for it the page
// shows the one line saying why.
#pragma once

#include <cstdint>

#include "platform/net/code.h"
#include "platform/net/host.h"
#include "platform/net/protocol.h"

namespace tavoline::web {

// What the page must still ask for before it connects.
enum class Ask : std::uint8_t { nothing, code, roleandcode };

// Whether the page is a remote screen, with the role and code its address gives: `#join=CODE`
// or `#watch=CODE`; `#join` or `#watch` (or a code that is not one) ask for the code; the host's
// own page (served at the root of its port) without a fragment asks for the role and the code.
bool remotefragment(net::Role &role, net::Code &code, Ask &ask);

// The remote screen on the started machine, connection after connection: after each, the line
// saying why it ended and a key to connect again. `ruvakey` (the game's seat's) says which of a
// guest's keys are Ruva's. Never returns.
[[noreturn]] void runremotepage(net::Role role, net::Code code, Ask ask, net::RuvaKey ruvakey);

} // namespace tavoline::web

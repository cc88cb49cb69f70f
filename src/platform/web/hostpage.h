// The page as the host of a two-worm game through a relay, as `tavoline --host --relay` is: it
// connects out to the relay's WebSocket listener with fresh codes, publishes the game's one
// stream, seats the first guest to say hello in Ruva's seat (the computer's until then), takes
// the guest's keys under the same queue and P rule (net/guestseat.h), and sends the guest away at
// F9 or its button. Beside the board the page shows the join and watch links, each to copy, to
// share and as a QR code (hostpage.js). Hidden, it keeps serving its remotes (web.h); closed, it
// sends the byes it sealed ahead; opened again, it hosts again with fresh codes.
#pragma once

#include <string>

#include "platform/net/guestseat.h"

namespace tavoline::web {

// Connects to the relay `relay` (ws:// or wss://, as the page's address gave it), makes the
// codes, attaches the host to the started machine and shows the links. False with the line that
// says why (no WebCrypto on this page, a relay that cannot be reached).
bool starthostpage(const std::string &relay, const net::Seat &seat, std::string &why);

// The lines the title shows, as a native host's: the command lines for the program and the
// page's links, the join ones made again at each F9.
const char *hostjoinline();
const char *hostwatchline();
const char *hostjoinlink();
const char *hostwatchlink();

} // namespace tavoline::web

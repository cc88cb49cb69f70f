// The remote's screen, on the machine: the host's picture in the cell memory with "Leave (Y/N)?"
// over it while it is asked, and the keys a remote takes (Esc asks, Y leaves, N or Esc goes back;
// a guest's keys that the game's seat says are Ruva's go to the host as typed). Portable, without
// sockets: the native remote (netgame.cpp) and the browser's (web/remotepage.cpp) both run it
// over the remote's connection (remote.h), each serving that connection in its own way.
#pragma once

#include <cstdint>
#include <poll.h>

#include "platform/net/host.h"
#include "platform/net/protocol.h"

namespace tavoline::net {

// Why the remote ended when its player left.
inline constexpr const char *LEFT_TEXT = "left the game";

// A fresh screen for `role`: nothing asked. `ruvakey` (the game's seat's) says which of a
// guest's keys are Ruva's.
void startremotescreen(Role role, RuvaKey ruvakey);

// The host's picture (and the box while asked) into the cell memory, the cursor placed.
void composeremote();

// Takes what the connection's `count` descriptors at `fds` have (their revents filled in; none
// for a link without descriptors), the host's sounds onto the speaker at their times, and
// composes the picture again when it changed: true then.
bool serveremote(const pollfd *fds, int count, Clock::time_point now);

// One key, read whole from the game's keyboard: its code, and whether it is an extended one.
int readremotekey(bool &extended);

// One key of the remote's player, taken: true when the player leaves (Y at the box).
bool remotekey(int code, bool extended);

} // namespace tavoline::net

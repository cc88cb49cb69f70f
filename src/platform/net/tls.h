// TLS over a connected socket, for a relay's tls:// address: a transport (transport.h) from
// GnuTLS, never waiting, its handshake done as the first sends and receives go. The relay's
// certificate must chain to the system's trusted authorities (or to those in the file that
// TAVOLINE_RELAY_CA names, for a relay of one's own) and name the relay's host.
#pragma once

#include <memory>
#include <string>

#include "platform/net/transport.h"

namespace tavoline::net {

// Takes `fd` (closed on failure too); nullptr with `why` when TLS cannot start.
std::unique_ptr<Transport> tlstransport(int fd, const std::string &host, std::string &why);
// Why a TLS link's handshake failed; empty for none (or another transport).
std::string tlsfailure(const Transport &link);

} // namespace tavoline::net

// A listening socket of the test's own on a free port of loopback, for the tests that play the
// host themselves.
#pragma once

#include <arpa/inet.h>
#include <cstdint>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tavoline::testing {

// The listening descriptor (-1 when none could be made); `port` is the port it took.
inline int listenonloopback(int &port) {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr *>(&a), &length) != 0 ||
        listen(listener, 1) != 0) {
        if (listener >= 0) {
            close(listener);
        }
        return -1;
    }
    port = ntohs(a.sin_port);
    return listener;
}

// A port that nothing listens on now: the system's choice for a socket closed at once.
inline std::uint16_t freeport() {
    int port = 0;
    const int listener = listenonloopback(port);
    if (listener >= 0) {
        close(listener);
    }
    return static_cast<std::uint16_t>(port);
}

} // namespace tavoline::testing

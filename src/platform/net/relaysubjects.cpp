// A relay client's subscriptions and publishes, the same whichever connection carries them: the
// program's sockets (relayclient.cpp) or a page's WebSocket (web/relayweb.cpp).
#include "platform/net/relayclient.h"

namespace tavoline::net {

std::uint64_t relaysubscribe(RelayClient &client, const std::string &subject) {
    client.subjects.push_back(subject);
    const std::uint64_t sid = client.subjects.size();
    if (client.state == RelayClient::State::open) {
        writesub(client.out.queue, subject, sid);
    }
    return sid;
}

void relayunsubscribe(RelayClient &client, std::uint64_t sid) {
    if (sid == 0 || sid > client.subjects.size()) {
        return;
    }
    client.subjects[static_cast<std::size_t>(sid - 1)].clear();
    if (client.state == RelayClient::State::open) {
        writeunsub(client.out.queue, sid);
    }
}

bool relaypublish(RelayClient &client, const std::string &subject,
                  std::span<const std::uint8_t> payload) {
    if (client.state != RelayClient::State::open ||
        client.out.queue.size() + payload.size() + subject.size() + 32 > RELAY_QUEUE_BYTES) {
        ++client.counts.dropped;
        return false;
    }
    writepub(client.out.queue, subject, payload);
    ++client.counts.published;
    return true;
}

bool relayopen(const RelayClient &client) {
    return client.state == RelayClient::State::open;
}

} // namespace tavoline::net

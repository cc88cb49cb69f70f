#include "platform/web/pagesocket.h"

#include <emscripten.h>
#include <poll.h>

// The page's sockets, by number; what each receives waits as binary messages in its inbox.
// clang-format off
// NOLINTBEGIN
EM_JS(int, pagesocket_open, (const char *address), {
    const url = UTF8ToString(address);
    const all = Module.tavolinesockets || (Module.tavolinesockets = new Map());
    Module.tavolinesocketcount = (Module.tavolinesocketcount || 0) + 1;
    const id = Module.tavolinesocketcount;
    const s = { ws: null, inbox: [], closed: false, broken: false };
    all.set(id, s);
    const woken = () => { if (Module.tavoline && Module.tavoline.wake) Module.tavoline.wake(); };
    try {
        s.ws = new WebSocket(url);
    } catch (e) {
        s.broken = true;
        return id;
    }
    s.ws.binaryType = 'arraybuffer';
    s.ws.onopen = woken;
    s.ws.onmessage = (e) => {
        if (e.data instanceof ArrayBuffer) s.inbox.push(new Uint8Array(e.data));
        else if (typeof e.data === 'string') s.inbox.push(new TextEncoder().encode(e.data));
        woken();
    };
    s.ws.onclose = () => { s.closed = true; woken(); };
    s.ws.onerror = () => { s.broken = true; woken(); };
    return id;
});
EM_JS(int, pagesocket_isopen, (int id), {
    const s = Module.tavolinesockets && Module.tavolinesockets.get(id);
    return s && s.ws && s.ws.readyState === 1 ? 1 : 0;
});
EM_JS(int, pagesocket_receive, (int id, unsigned char *into, int max), {
    const s = Module.tavolinesockets && Module.tavolinesockets.get(id);
    if (!s) return -2;
    let n = 0;
    while (n < max && s.inbox.length > 0) {
        const chunk = s.inbox[0];
        const take = Math.min(chunk.length, max - n);
        HEAPU8.set(chunk.subarray(0, take), into + n);
        n += take;
        if (take === chunk.length) s.inbox.shift();
        else s.inbox[0] = chunk.subarray(take);
    }
    if (n > 0) return n;
    return s.broken ? -2 : s.closed ? -1 : 0;
});
EM_JS(int, pagesocket_send, (int id, const unsigned char *bytes, int n), {
    const s = Module.tavolinesockets && Module.tavolinesockets.get(id);
    if (!s || s.broken || s.closed) return -2;
    // Connecting, or the browser holds much unsent: the bytes wait in the sender's own queue.
    if (s.ws.readyState === 0 || s.ws.bufferedAmount > 65536) return 0;
    if (s.ws.readyState !== 1) return -2;
    s.ws.send(HEAPU8.slice(bytes, bytes + n));
    return n;
});
EM_JS(void, pagesocket_close, (int id), {
    const s = Module.tavolinesockets && Module.tavolinesockets.get(id);
    if (s && s.ws) {
        try { s.ws.close(1000); } catch (e) { /* closed already */ }
    }
    if (Module.tavolinesockets) Module.tavolinesockets.delete(id);
});
// NOLINTEND
// clang-format on

namespace tavoline::web {

namespace {

// No descriptors: the page's loop tries it at every round.
class PageSocket final : public net::Transport {
  public:
    explicit PageSocket(const std::string &url) : id_(pagesocket_open(url.c_str())) {}
    ~PageSocket() override { PageSocket::close(); }
    int watch(pollfd * /*fds*/, int /*max*/, bool /*sending*/) const override { return 0; }
    short ready(const pollfd * /*fds*/, int /*count*/) const override { return POLLIN | POLLOUT; }
    net::Io send(std::span<const std::uint8_t> bytes, std::size_t &count) override {
        count = 0;
        if (bytes.empty()) {
            return net::Io::moved;
        }
        const int n = pagesocket_send(id_, bytes.data(), static_cast<int>(bytes.size()));
        if (n < 0) {
            return net::Io::broken;
        }
        count = static_cast<std::size_t>(n);
        return n > 0 ? net::Io::moved : net::Io::wait;
    }
    net::Io receive(std::span<std::uint8_t> into, std::size_t &count) override {
        count = 0;
        const int n = pagesocket_receive(id_, into.data(), static_cast<int>(into.size()));
        if (n > 0) {
            count = static_cast<std::size_t>(n);
            return net::Io::moved;
        }
        return n == 0 ? net::Io::wait : n == -1 ? net::Io::closed : net::Io::broken;
    }
    void finish() override {}
    void close() override {
        if (open_) {
            pagesocket_close(id_);
        }
        open_ = false;
    }
    bool isopen() const { return open_ && pagesocket_isopen(id_) != 0; }

  private:
    int id_;
    bool open_ = true;
};

} // namespace

std::unique_ptr<net::Transport> pagesocket(const std::string &url) {
    return std::make_unique<PageSocket>(url);
}

bool pagesocketopen(const net::Transport &socket) {
    const auto *page = dynamic_cast<const PageSocket *>(&socket);
    return page != nullptr && page->isopen();
}

} // namespace tavoline::web

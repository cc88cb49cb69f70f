#include "platform/net/door.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string_view>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "platform/files.h"
#include "platform/net/http.h"
#include "platform/net/websocket.h"

namespace tavoline::net {

namespace {

// As much as the host reads of one connection at one wait.
constexpr std::size_t READ_BYTES = 4096;
// The game's bytes go into one binary message at a time of at most this many, and the next is
// framed only once this one has gone: the host's own queue stays the one that tells how far
// behind a browser is.
constexpr std::size_t MESSAGE_BYTES = 16 * 1024;
// What the door may owe of its own (pongs, a close) before a client that makes it owe more is
// flooding.
constexpr std::size_t OWED_BYTES = 4096;

struct Page {
    std::string bytes;
    std::string head; // the answer's headers
};

Page &page = *new Page; // never destroyed: a signal may end the program while it is in use
DoorCounts counts;

constexpr std::string_view MISSING_PAGE =
    "<!doctype html><meta charset=utf-8><title>Tavoline</title>"
    "<p>The browser build of Tavoline is not installed on this host.</p>\n";

class DoorTransport final : public Transport {
  public:
    explicit DoorTransport(int fd) : fd_(fd) {}
    ~DoorTransport() override { DoorTransport::close(); }

    int watch(pollfd *fds, int max, bool sending) const override {
        if (fd_ < 0 || max < 1) {
            return 0;
        }
        // A client that ended its side is not read again (its end would be seen at every poll)
        // until its answer is out: both sides ended, the poll says so.
        const short in = halfclosed_ ? 0 : POLLIN;
        fds[0] = {fd_, static_cast<short>(in | (sending || owes() ? POLLOUT : 0)), 0};
        return 1;
    }

    short ready(const pollfd *fds, int count) const override { return readiness(fds, count, fd_); }

    Io send(std::span<const std::uint8_t> bytes, std::size_t &count) override {
        count = 0;
        if (bytes.empty()) {
            return fd_ < 0 || drain() == Io::broken ? Io::broken : Io::moved; // what it owes
        }
        switch (kind_) {
        case Kind::native:
            return sendraw(bytes, count);
        case Kind::socket: {
            const Io owed = drain();
            if (owed != Io::moved || !wire_.empty()) {
                return owed == Io::broken ? owed : Io::wait;
            }
            count = std::min(bytes.size(), MESSAGE_BYTES);
            writebinary(wire_, bytes.first(count));
            return drain() == Io::broken ? Io::broken : Io::moved;
        }
        case Kind::unknown:
        case Kind::http:
        case Kind::replying:
            // The game's bytes (a bye at the hello's deadline) have no place in HTTP, nor on a
            // connection that never spoke: a browser opens some ahead of its requests, and one
            // that found a bye there would take it for the answer to the request it sends.
            count = bytes.size();
            return Io::moved;
        }
        return Io::broken;
    }

    Io receive(std::span<std::uint8_t> into, std::size_t &count) override {
        count = 0;
        if (fd_ < 0 || drain() == Io::broken) {
            return Io::broken;
        }
        if (peerclosed_) {
            return Io::closed;
        }
        if (halfclosed_) {
            return asked_ || owes() ? Io::wait : Io::closed;
        }
        if (kind_ == Kind::native) {
            return receiveraw(into, count);
        }
        std::uint8_t raw[READ_BYTES];
        std::size_t n = 0;
        // Never more than `into` holds: a message's bytes are never more than its frames'.
        const Io got = receiveraw(std::span(raw, std::min(sizeof raw, into.size())), n);
        if (got == Io::closed && kind_ == Kind::replying && (asked_ || owes())) {
            // The client ended its side once its request was out: its answer still goes.
            halfclosed_ = true;
            return Io::wait;
        }
        if (got != Io::moved) {
            return got;
        }
        std::span<const std::uint8_t> input(raw, n);
        if (kind_ == Kind::unknown) {
            if (!lookslikehttp(input)) {
                kind_ = Kind::native;
                std::copy(input.begin(), input.end(), into.begin());
                count = n;
                return Io::moved;
            }
            kind_ = Kind::http;
            request_ = std::make_unique<Request>();
            startrequest(*request_);
        }
        if (kind_ == Kind::http) {
            return takerequest(input, into, count);
        }
        if (kind_ == Kind::socket) {
            return takeframes(input, into, count);
        }
        return Io::wait; // replying: what more it sends is read and forgotten
    }

    void finish() override {
        if (fd_ < 0) {
            return;
        }
        if (kind_ == Kind::unknown || kind_ == Kind::native) {
            shutdown(fd_, SHUT_WR);
            return;
        }
        if (kind_ == Kind::socket && !ending_) {
            writeclose(wire_, CloseCode::normal);
        }
        ending_ = true;
        (void)drain();
    }

    void close() override {
        if (fd_ < 0) {
            return;
        }
        if (!wire_.empty()) {
            // The close frame, if the socket takes it at once.
            (void)!::send(fd_, wire_.data(), wire_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        }
        ::close(fd_);
        fd_ = -1;
    }

    bool ping() override {
        if (kind_ != Kind::socket || ending_ || wire_.size() >= OWED_BYTES) {
            return false;
        }
        // Each ping carries a count of its own: only a pong that echoes the latest is its
        // answer, so that a client cannot vouch for bytes it never read with pongs of its own
        // making (the RFC lets a client send a pong unasked, and answer only the latest ping).
        ++pingcount_;
        for (std::size_t i = 0; i < sizeof pingpayload_; ++i) {
            pingpayload_[i] =
                static_cast<std::uint8_t>(pingcount_ >> (8 * (sizeof pingpayload_ - 1 - i)));
        }
        writeping(wire_, pingpayload_);
        (void)drain();
        return true;
    }

    bool pinganswered() override { return std::exchange(pinganswered_, false); }

    std::size_t answerbytes() const override {
        return kind_ == Kind::replying && (asked_ || paging_) ? page.head.size() + page.bytes.size()
                                                              : 0;
    }

    void answer(bool send) override {
        if (!asked_) {
            return;
        }
        asked_ = false;
        if (send) {
            wire_ += page.head;
            paging_ = true;
        } else {
            writerefusal(wire_, Route::busy);
        }
        (void)drain();
    }

  private:
    enum class Kind : std::uint8_t {
        unknown,  // nothing read yet
        native,   // the game's own protocol: bytes as they come
        http,     // a request being read
        replying, // an HTTP answer is going out (or the page waits for answer()), then it ends
        socket,   // a WebSocket
    };

    bool owes() const { return !wire_.empty() || (paging_ && pagesent_ < page.bytes.size()); }

    Io sendraw(std::span<const std::uint8_t> bytes, std::size_t &count) {
        return writesome(fd_, Stream::socket, bytes, count);
    }

    Io receiveraw(std::span<std::uint8_t> into, std::size_t &count) {
        return readsome(fd_, Stream::socket, into, count);
    }

    // Sends what the door owes (its frames, an answer, the page) as far as the socket takes it
    // now; once all is out on an ending connection, its side of the stream ends, and it is
    // closed when the other side ends its own (the host's closing wait bounds that).
    Io drain() {
        for (;;) {
            std::span<const std::uint8_t> owed;
            if (!wire_.empty()) {
                owed = {reinterpret_cast<const std::uint8_t *>(wire_.data()), wire_.size()};
            } else if (paging_ && pagesent_ < page.bytes.size()) {
                owed = {reinterpret_cast<const std::uint8_t *>(page.bytes.data()) + pagesent_,
                        page.bytes.size() - pagesent_};
            } else {
                break;
            }
            std::size_t n = 0;
            const Io sent = sendraw(owed, n);
            if (sent != Io::moved) {
                return sent;
            }
            if (!wire_.empty()) {
                wire_.erase(0, n);
            } else {
                pagesent_ += n;
            }
        }
        if (ending_ && !shut_ && !asked_) {
            shutdown(fd_, SHUT_WR);
            shut_ = true;
        }
        return Io::moved;
    }

    Io takerequest(std::span<const std::uint8_t> input, std::span<std::uint8_t> into,
                   std::size_t &count) {
        if (!readrequest(*request_, input)) {
            return Io::wait;
        }
        ++counts.requests;
        const Route route = request_->route;
        if (route == Route::socket) {
            writeupgrade(wire_, request_->key);
            request_.reset();
            kind_ = Kind::socket;
            ++counts.upgrades;
            startsocketreader(reader_);
            return input.empty() ? (drain() == Io::broken ? Io::broken : Io::wait)
                                 : takeframes(input, into, count);
        }
        if (route == Route::page) {
            if (page.head.empty()) {
                setpage({});
            }
            asked_ = true; // sent once the host says it may: answer()
        } else {
            writerefusal(wire_, route);
        }
        request_.reset();
        kind_ = Kind::replying;
        ending_ = true;
        return drain() == Io::broken ? Io::broken : Io::wait;
    }

    Io takeframes(std::span<const std::uint8_t> input, std::span<std::uint8_t> into,
                  std::size_t &count) {
        while (!input.empty() && count < into.size()) {
            SocketEvent event;
            const SocketResult r = readsocket(reader_, input, into.subspan(count), event);
            if (r == SocketResult::more) {
                break;
            }
            if (r == SocketResult::data) {
                count += event.bytes.size();
                pings_ = 0;
            } else if (r == SocketResult::pong) {
                pinganswered_ =
                    pinganswered_ || (pingcount_ != 0 &&
                                      std::equal(event.bytes.begin(), event.bytes.end(),
                                                 std::begin(pingpayload_), std::end(pingpayload_)));
            } else if (r == SocketResult::ping) {
                if (++pings_ > MAX_PINGS_BETWEEN_MESSAGES || wire_.size() > OWED_BYTES) {
                    return fail(CloseCode::policy);
                }
                writepong(wire_, event.bytes);
            } else if (r == SocketResult::close) {
                // Answered with a close of our own, and the connection ends.
                if (!ending_) {
                    writeclose(wire_, CloseCode::normal);
                }
                ending_ = true;
                peerclosed_ = true;
                (void)drain();
                return count > 0 ? Io::moved : Io::closed;
            } else {
                return fail(reader_.fault);
            }
        }
        if (drain() == Io::broken) {
            return Io::broken;
        }
        return count > 0 ? Io::moved : Io::wait;
    }

    // A client broke the rules: told why in a close, if the socket takes it, and cut off.
    Io fail(CloseCode code) {
        writeclose(wire_, code);
        ending_ = true;
        (void)drain();
        return Io::broken;
    }

    int fd_;
    Kind kind_ = Kind::unknown;
    std::unique_ptr<Request> request_; // while the request is read: its 8 KB are not kept after
    SocketReader reader_;
    std::string wire_;            // the door's bytes that wait to go: frames, an answer's headers
    bool asked_ = false;          // the page was asked for, and waits for answer()
    bool paging_ = false;         // the page's bytes follow the headers
    std::size_t pagesent_ = 0;    // of them
    bool ending_ = false;         // nothing more will be sent after what is owed
    bool shut_ = false;           // our side of the stream ended
    bool peerclosed_ = false;     // the browser's close came
    bool halfclosed_ = false;     // the client ended its side of the stream after its request
    bool pinganswered_ = false;   // a pong that echoes the latest ping came
    std::uint64_t pingcount_ = 0; // pings sent
    std::uint8_t pingpayload_[8] = {}; // the latest's: its count
    int pings_ = 0;                    // since the last message of the game
};

// The directory of this program, as the system knows it (not what it was called as).
std::string programdirectory() {
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) {
        return {};
    }
    const std::string exe(path, static_cast<std::size_t>(n));
    return exe.substr(0, exe.rfind('/'));
}

std::string realdirectory(const char *path) {
    char *resolved = realpath(path, nullptr);
    if (resolved == nullptr) {
        return {};
    }
    std::string out(resolved);
    std::free(resolved);
    return out;
}

} // namespace

std::unique_ptr<Transport> doortransport(int fd) {
    return std::make_unique<DoorTransport>(fd);
}

// Reads the page at `path`; false when it cannot, with `why` set if it is there at all.
bool readpage(const char *path, std::string &why) {
    std::string bytes;
    std::string fault;
    if (files::readwhole(path, bytes, MAX_PAGE_BYTES, fault)) {
        setpage(std::move(bytes));
        why.clear();
        return true;
    }
    struct stat there = {};
    if (why.empty() && lstat(path, &there) == 0) {
        why = std::string(path) + ": " + fault;
    }
    return false;
}

std::string loadpage(std::string &why) {
    // Fixed places, chosen by where this program itself is: nothing from the environment, the
    // command line or a request picks the file. The build tree's pages are taken only by the
    // program built in that tree, so that an installed program never reads a build path.
    // Installed, the page is beside the program's directory (/usr/games/tavoline and
    // /usr/share/tavoline/tavoline.html, or /usr/local/bin and /usr/local/share).
    why.clear();
    const std::string here = programdirectory();
    if (here.empty()) {
        setpage({});
        return {};
    }
    const bool built = here == realdirectory(TAVOLINE_BUILD_DIR);
    std::string installed = here + "/../share/tavoline/tavoline.html";
    const char *const builtpages[] = {TAVOLINE_BUILT_PAGES};
    if (built) {
        for (const char *path : builtpages) {
            if (readpage(path, why)) {
                return path;
            }
        }
    } else if (readpage(installed.c_str(), why)) {
        return installed;
    }
    setpage({});
    return {};
}

void setpage(std::string bytes) {
    page.bytes = bytes.empty() ? std::string(MISSING_PAGE) : std::move(bytes);
    page.head.clear();
    writepagehead(page.head, page.bytes.size(), pagescripts(page.bytes));
}

DoorCounts doorcounts() {
    return counts;
}

} // namespace tavoline::net

#include "platform/net/transport.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tavoline::net {

namespace {

// What a failed read or write means for the stream.
Io failure(int error) {
    return error == EAGAIN || error == EWOULDBLOCK ? Io::wait : Io::broken;
}

class SocketTransport final : public Transport {
  public:
    explicit SocketTransport(int fd) : fd_(fd) {}
    ~SocketTransport() override { SocketTransport::close(); }

    int watch(pollfd *fds, int max, bool sending) const override {
        if (fd_ < 0 || max < 1) {
            return 0;
        }
        fds[0] = {fd_, static_cast<short>(POLLIN | (sending ? POLLOUT : 0)), 0};
        return 1;
    }
    short ready(const pollfd *fds, int count) const override { return readiness(fds, count, fd_); }
    Io send(std::span<const std::uint8_t> bytes, std::size_t &count) override {
        count = 0;
        if (bytes.empty()) {
            return Io::moved; // it holds nothing of its own
        }
        return writesome(fd_, Stream::socket, bytes, count);
    }
    Io receive(std::span<std::uint8_t> into, std::size_t &count) override {
        return readsome(fd_, Stream::socket, into, count);
    }
    void finish() override {
        if (fd_ >= 0) {
            shutdown(fd_, SHUT_WR);
        }
    }
    void close() override {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = -1;
    }

  private:
    int fd_;
};

bool waitfor(pid_t child, std::chrono::milliseconds most) {
    for (auto waited = std::chrono::milliseconds(0); waited < most;
         waited += std::chrono::milliseconds(10)) {
        if (waitpid(child, nullptr, WNOHANG) != 0) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// A child whose pipes are closed: ended and reaped, on its own thread. It ends by itself as a rule
// (ssh, once it has passed the bye on); else SIGTERM after CHILD_GRACE, SIGKILL a second later.
constexpr auto CHILD_GRACE = std::chrono::milliseconds(500);

// Should the program end first, the child is left to end on its own: ssh does once its
// connection closes, which the host does within its silence wait.
void endchild(pid_t child) {
    if (!waitfor(child, CHILD_GRACE)) {
        kill(child, SIGTERM);
        if (!waitfor(child, std::chrono::seconds(1))) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
    }
}

// The pipes of a child: write() and read(), which pipes take (send() is for sockets alone).
class PipeTransport final : public Transport {
  public:
    PipeTransport(int in, int out, pid_t child) : in_(in), out_(out), child_(child) {
        // A write to a child that ended must be an error to handle, not a signal that ends us.
        std::signal(SIGPIPE, SIG_IGN);
    }
    ~PipeTransport() override { PipeTransport::close(); }

    int watch(pollfd *fds, int max, bool sending) const override {
        int n = 0;
        if (in_ >= 0 && n < max) {
            fds[n++] = {in_, POLLIN, 0};
        }
        if (sending && out_ >= 0 && n < max) {
            fds[n++] = {out_, POLLOUT, 0};
        }
        return n;
    }
    short ready(const pollfd *fds, int count) const override {
        return static_cast<short>((readiness(fds, count, in_) & POLLIN) |
                                  (readiness(fds, count, out_) & POLLOUT));
    }
    Io send(std::span<const std::uint8_t> bytes, std::size_t &count) override {
        count = 0;
        if (out_ < 0) {
            return Io::broken;
        }
        if (bytes.empty()) {
            return Io::moved; // it holds nothing of its own
        }
        return writesome(out_, Stream::pipe, bytes, count);
    }
    Io receive(std::span<std::uint8_t> into, std::size_t &count) override {
        return readsome(in_, Stream::pipe, into, count);
    }
    void finish() override {
        if (out_ >= 0) {
            ::close(out_);
        }
        out_ = -1;
    }
    void close() override {
        for (int *fd : {&in_, &out_}) {
            if (*fd >= 0) {
                ::close(*fd);
            }
            *fd = -1;
        }
        if (child_ > 0 && waitpid(child_, nullptr, WNOHANG) == 0) {
            // The child ends on the closed pipes, once it has passed on what they held; a moment
            // later it is told to. Waited for on a thread of its own, so that the game's thread
            // never waits for it, and reaped whatever it does.
            std::thread(endchild, child_).detach();
        }
        child_ = -1;
    }

  private:
    int in_;
    int out_;
    pid_t child_;
};

} // namespace

short readiness(const pollfd *fds, int count, int fd) {
    short got = 0;
    for (int i = 0; i < count && fd >= 0; ++i) {
        if (fds[i].fd == fd) {
            got = static_cast<short>(got | fds[i].revents);
        }
    }
    return static_cast<short>(((got & (POLLIN | POLLHUP | POLLERR)) != 0 ? POLLIN : 0) |
                              ((got & (POLLOUT | POLLHUP | POLLERR)) != 0 ? POLLOUT : 0));
}

Io writesome(int fd, Stream stream, std::span<const std::uint8_t> bytes, std::size_t &count) {
    count = 0;
    for (;;) {
        const ssize_t n = stream == Stream::socket
                              ? ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT)
                              : ::write(fd, bytes.data(), bytes.size());
        if (n > 0) {
            count = static_cast<std::size_t>(n);
            return Io::moved;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        return n < 0 ? failure(errno) : Io::wait;
    }
}

Io readsome(int fd, Stream stream, std::span<std::uint8_t> into, std::size_t &count) {
    count = 0;
    for (;;) {
        const ssize_t n = stream == Stream::socket
                              ? ::recv(fd, into.data(), into.size(), MSG_DONTWAIT)
                              : ::read(fd, into.data(), into.size());
        if (n > 0) {
            count = static_cast<std::size_t>(n);
            return Io::moved;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        return n == 0 ? Io::closed : failure(errno);
    }
}

std::unique_ptr<Transport> sockettransport(int fd) {
    return std::make_unique<SocketTransport>(fd);
}

std::unique_ptr<Transport> pipetransport(int in, int out, pid_t child) {
    return std::make_unique<PipeTransport>(in, out, child);
}

Io flush(Transport &transport, Outbox &outbox) {
    if (outbox.queue.empty()) {
        std::size_t none = 0;
        return transport.send({}, none) == Io::broken ? Io::broken : Io::moved;
    }
    std::size_t at = 0;
    Io result = Io::moved;
    while (at < outbox.queue.size()) {
        std::size_t count = 0;
        const auto *data = reinterpret_cast<const std::uint8_t *>(outbox.queue.data());
        result = transport.send({data + at, outbox.queue.size() - at}, count);
        if (result != Io::moved) {
            break;
        }
        at += count;
    }
    outbox.queue.erase(0, at);
    outbox.sent += at;
    return outbox.queue.empty() ? Io::moved : result;
}

} // namespace tavoline::net

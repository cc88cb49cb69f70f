// How the protocol's bytes travel: one connection, a byte stream each way, behind one small
// seam, so that the host and the remote never know what carries them. A TCP socket and the
// pipes of `ssh -W` are its implementations here; another (a WebSocket) is one more class, not a
// branch in the host or the remote. Everything is non-blocking: a transport never waits, and is
// watched at the machine's own waits through the descriptors it names.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <poll.h>
#include <span>
#include <string>
#include <sys/types.h>

namespace tavoline::net {

// The one clock of the network: the machine's (pc::Clock is the same steady clock). The host
// and the remote are handed its time; only their own blocking waits (the greeting before the
// machine starts, the last moment given to the byes) read it themselves.
using Clock = std::chrono::steady_clock;

// What a send or a receive did.
enum class Io : std::uint8_t {
    moved,  // bytes went (`count` of them, at least one)
    wait,   // none can go now: after a poll that finds the transport ready
    closed, // receive: the other side ended its stream
    broken, // the connection failed: nothing more will go either way
};

// The most descriptors one transport asks to be watched.
inline constexpr int MAX_TRANSPORT_FDS = 2;

class Transport {
  public:
    Transport() = default;
    Transport(const Transport &) = delete;
    Transport &operator=(const Transport &) = delete;
    virtual ~Transport() = default; // closes, as close() does

    // Its descriptors for the next poll, from fds[0] (at most `max`, at most MAX_TRANSPORT_FDS):
    // for reading always, for writing when `sending` (bytes wait to go) or when it has bytes of
    // its own to send. The count.
    virtual int watch(pollfd *fds, int max, bool sending) const = 0;
    // What the poll found for it among `fds` (its own descriptors' revents): POLLIN when a receive
    // may take something (or see the end), POLLOUT when a send may go, 0 when neither.
    virtual short ready(const pollfd *fds, int count) const = 0;
    // Sends from the front of `bytes` as much as goes now; `count` the bytes that went. With no
    // bytes, sends what it holds of its own, if anything (moved, or broken).
    virtual Io send(std::span<const std::uint8_t> bytes, std::size_t &count) = 0;
    // Takes into `into` what has come, without waiting; `count` the bytes taken.
    virtual Io receive(std::span<std::uint8_t> into, std::size_t &count) = 0;
    // Nothing more will be sent (the bye is out): the other side sees the end of the stream.
    virtual void finish() = 0;
    // Closes now: no more bytes either way. Idempotent.
    virtual void close() = 0;
    // Asks the other side for a sign of the carrier's own, where it has one: a WebSocket's ping,
    // which a browser answers even in a hidden tab, whose timers it slows, and only once it has
    // read every byte sent before it. Whether it asked.
    virtual bool ping() { return false; }
    // Whether the answer to the latest ping came since the last call.
    virtual bool pinganswered() { return false; }
    // How long the other side may be silent before the connection counts as lost, where the
    // carrier needs longer than the protocol's SILENCE_WAIT (a relay's restart: relay.h); zero
    // for the protocol's own.
    virtual Clock::duration patience() const { return Clock::duration::zero(); }
    // A connection that asks the transport for an answer of its own rather than carrying a remote
    // (a browser fetching the page): the answer's bytes, from the receive that read the question
    // on, 0 for any other. The answer waits for answer(): true sends it, false a short refusal
    // (too many at once); either way the connection ends once it is out.
    virtual std::size_t answerbytes() const { return 0; }
    virtual void answer(bool send) { (void)send; }
};

// A connected stream socket (TCP, or a connection the host accepted); the transport owns it.
std::unique_ptr<Transport> sockettransport(int fd);
// The two pipes of a child that carries the stream (`ssh -W`): read from `in`, written to `out`.
// Closing it closes both and ends the child without waiting for it: it ends on the closed pipes;
// if not, it is told to a moment later, and it is reaped either way, on a thread of its own.
std::unique_ptr<Transport> pipetransport(int in, int out, pid_t child);

// Bytes that wait for a transport, and the one flush of them.
struct Outbox {
    std::string queue;      // what waits to be sent
    std::uint64_t sent = 0; // bytes sent in all
};
// Sends what the queue holds, as much as the transport takes now (with nothing queued, what the
// transport holds of its own): moved when every byte went, wait when some are left for a poll,
// broken when the connection failed (the queue is kept).
Io flush(Transport &transport, Outbox &outbox);

// What the poll found for descriptor `fd` among `fds`, as a transport's ready() says it: POLLIN
// when a receive may take something or see the end, POLLOUT when a send may go (a hang-up or an
// error is both: the receive sees the end, the send fails).
short readiness(const pollfd *fds, int count, int fd);

// What a descriptor is, for the one write and read of it below: a socket's are send() and recv()
// (no SIGPIPE, never waiting), a pipe's write() and read() (non-blocking by its own flag).
enum class Stream : std::uint8_t { socket, pipe };
// One write from the front of `bytes` as far as it goes now, retried when a signal cuts it short:
// moved (`count` the bytes that went), wait (none go now), or broken.
Io writesome(int fd, Stream stream, std::span<const std::uint8_t> bytes, std::size_t &count);
// One read into `into` of what has come, retried when a signal cuts it short: moved (`count` the
// bytes taken), wait (none yet), closed (the other side ended its stream), or broken.
Io readsome(int fd, Stream stream, std::span<std::uint8_t> into, std::size_t &count);

} // namespace tavoline::net

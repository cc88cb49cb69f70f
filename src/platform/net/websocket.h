// The server's side of a WebSocket (RFC 6455), as the host's second door speaks it: the game's
// protocol goes both ways as the bytes of binary messages, in any cutting (the protocol's reader
// takes a stream). Pure: bytes in, events out, frames written into a string; no sockets.
//
// Our own framing rather than Debian's wslay: the host reads each socket itself, a bounded amount
// at each wait, and sends from a bounded queue of its own that it measures to see who is behind;
// wslay's event layer pulls its input through callbacks and keeps a queue of every message of its
// own, allocated per message, beside the host's, and its frame layer alone leaves fragments,
// control frames and the close to the caller, which is most of this file. What is left is a
// small reader that a fuzzer covers whole.
//
// What a client sends is checked as the RFC says a server must: every frame masked, no reserved
// bits or opcodes, control frames whole and at most 125 bytes, fragments in order, lengths in
// their shortest form, a close's reason in UTF-8; and, for this door, binary messages alone (a text
// frame ends it) and none longer than the protocol's longest message. A fault ends the connection
// with a close whose code says why.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/net/protocol.h"

namespace tavoline::net {

// The longest message a client may send: the protocol's longest message (a remote sends far
// smaller ones, one to a WebSocket message).
inline constexpr std::size_t MAX_SOCKET_MESSAGE_BYTES = MAX_MESSAGE_BYTES;
inline constexpr std::size_t MAX_CONTROL_BYTES = 125;
inline constexpr std::size_t MAX_FRAME_HEAD_BYTES = 14;

// The close codes this side sends (RFC 6455, 7.4.1).
enum class CloseCode : std::uint16_t {
    normal = 1000,
    goingaway = 1001,   // the host's game ended
    protocol = 1002,    // a frame broke the RFC
    unsupported = 1003, // a text frame: this door takes binary messages alone
    none = 1005,        // a close without a code (never sent)
    invalid = 1007,     // a close whose reason is not UTF-8
    policy = 1008,      // a flood of pings
    toobig = 1009,      // a message longer than the bound
};

struct SocketReader {
    enum class Phase : std::uint8_t { head, payload, closed, failed } phase = Phase::head;
    std::uint8_t head[MAX_FRAME_HEAD_BYTES] = {};
    std::size_t have = 0; // bytes of the frame's head read
    bool fin = false;
    std::uint8_t opcode = 0;
    std::uint8_t mask[4] = {};
    std::uint64_t left = 0;       // of the frame's payload
    std::size_t maskat = 0;       // the payload's bytes unmasked so far, modulo 4
    bool inmessage = false;       // a binary message begun and not finished
    std::size_t messagebytes = 0; // of that message so far
    std::uint8_t control[MAX_CONTROL_BYTES] = {};
    std::size_t controlhave = 0;
    CloseCode fault = CloseCode::normal; // the code to close with, on a fault
    const char *why = nullptr;           // the fault in words, for the tests
};

void startsocketreader(SocketReader &reader);

enum class SocketResult : std::uint8_t {
    data,  // `bytes`: payload of a binary message, unmasked (into the room given)
    ping,  // `bytes`: the ping's payload, to be sent back in a pong
    pong,  // an answer to a ping of ours
    close, // the client closes (`code`): answer with a close, and end
    more,  // every byte of the input taken
    fault, // the reader's fault and why say how; it takes nothing more
};

struct SocketEvent {
    std::span<const std::uint8_t> bytes;
    std::uint16_t code = 0;
};

// Takes bytes from the front of `input` (which shrinks) until an event. The payload of a data
// event is unmasked into `room` (at least one byte) and points there; a ping's points into the
// reader and stays valid until its next call.
SocketResult readsocket(SocketReader &reader, std::span<const std::uint8_t> &input,
                        std::span<std::uint8_t> room, SocketEvent &out);

// The server's frames, unmasked, at the end of `out`: one binary message; a ping, a pong (at most
// MAX_CONTROL_BYTES of payload); a close with its code.
void writebinary(std::string &out, std::span<const std::uint8_t> payload);
void writeping(std::string &out, std::span<const std::uint8_t> payload);
void writepong(std::string &out, std::span<const std::uint8_t> payload);
void writeclose(std::string &out, CloseCode code);

} // namespace tavoline::net

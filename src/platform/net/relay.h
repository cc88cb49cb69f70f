// A game through a relay: host and remotes each connect out to a NATS server (one of a cluster),
// which fans the host's one stream out to every watcher; nobody listens, nobody's port is open.
// The relay is never trusted: everything on it is sealed (seal.h) with keys from the codes, and
// its subjects tell neither code.
//
// Codes. A game through a relay has its own codes, longer than the direct ones: sixteen
// characters of the code alphabet (code.h), 80 bits, shown "7KQ2-M9XH-4CAB-ZZ12". A relay that
// records everything may guess codes offline, as fast as it can compute, with no host to slow it
// down: each guess is tested against a subject it saw. So a code is stretched before use:
// PBKDF2-HMAC-SHA256, STRETCH_ROUNDS (100,000) rounds, then HKDF-SHA256 (extract, then one expand
// for each subject and each sender's key). One guess costs 100,000 HMACs: about 11 ms of one core
// here, and at most 90,000 guesses a second on a large GPU (hashcat's PBKDF2-HMAC-SHA256 runs at
// about 9 million guesses a second of 999 rounds on one RTX 4090). Half of the 2^80 codes take a
// farm of 10,000 such GPUs 2^79 / (10,000 * 90,000) s, some 21 million years; a relay holding a
// million games' recordings finds one of them in about 21 years. With the direct codes' 50 bits
// and no stretching (an HMAC or two a guess, billions a second a GPU) the same farm would need
// seconds, and with the stretching alone about a week: both are needed.
//
// Subjects. Each game has four, each one way, "tavoline." and 20 characters drawn from the code
// by HKDF (seal.h's subjectof); a relay's permissions confine clients to "tavoline.>":
//   stream    (the watch code's)  host -> everyone: the game's one stream
//   watchers  (the watch code's)  watchers -> host: "a picture, please", signs of life
//   guest     (the join code's)   guest -> host: hello, keys, signs of life, bye
//   toguest   (the join code's)   host -> guest: welcome (with the watch code), bye
// The guest is given only the join code; the host's welcome tells it the watch code, so that it
// reads the stream as the watchers do.
//
// Sealing (seal.h). Every NATS payload is
//   VERSION (1) = 1, SENDER (8), SEQUENCE (8), CIPHERTEXT, TAG (16)
// AES-256-GCM under the sender's own key, HKDF-Expand(channel's secret, "key " CHANNEL SENDER);
// the nonce is four zero bytes and SEQUENCE; the associated data are the subject and the 17
// bytes before the ciphertext. SENDER is fresh from the system's random source for each run of
// a sender (the host, each remote), so that every sender has a nonce space of its own; SEQUENCE
// starts at 1 and only grows. A receiver takes from each sender only what is authentic and newer
// than what it took last: a message forged, damaged or moved from another subject fails its tag,
// a replayed or reordered one its sequence; each is counted and dropped, never shown or obeyed.
// Only a message that proved itself makes its sender known, so that a stranger's made-up senders
// never push a real one out of the receiver's table.
//
// What the codes cannot do: a symmetric key proves only that a sender holds the code. Anyone
// given the watch code can read the stream (as on a direct host), and could also speak on it as
// the host to the other remotes, but never to the host: only the host's game decides anything,
// and only the join code's holder steers Ruva.
//
// The stream. The host publishes, at each of its waits, one message with what happened since the
// last: the messages of protocol.h that the host sends a remote (picture, cells, cursor, sound,
// alive, bye), concatenated. A whole picture (and the cursor) is sent every PICTURE_INTERVAL and,
// at most every REQUEST_INTERVAL, as soon as a remote asks for one; a message that holds one starts
// with it. A remote shows nothing until its first picture; after a gap in the host's sequence (a
// relay or node restarted, a message lost) it drops changes until the next picture and asks for
// one. Its cost does not grow with the crowd: one publish a wait, whoever reads it.
//
// The back channels carry one message each, TYPE (1) and its fields:
//   guest -> host     hello 0x01 VERSION (2); key 0x20 KEY (2); alive 0x14; bye 0x1F REASON (1)
//   watchers -> host  again 0x15 (a picture, please); alive 0x14; bye 0x1F REASON (1)
//   host -> guest     welcome 0x02 TO (8) VERSION (2) WATCH CODE (16) STREAM SENDER (8);
//                     bye 0x1F TO (8) REASON (1)
// TO is the guest's SENDER: a second guest may read the same subject, and takes only its own.
// The guest says hello every ALIVE_INTERVAL until it is welcomed; the host seats the first guest
// to say hello and answers any other with bye FULL. Keys go into the host's queue for Ruva as a
// direct guest's do (host.h): the seat, the queue, the P rule and F9 are the same.
//
// Life. Nothing here blocks the game: the relay's socket is watched at the machine's waits like
// every other, a relay lost is reached again (the addresses of a cluster's other nodes, from the
// relay's INFO, in turn) after RECONNECT_WAIT, doubled up to MAX_RECONNECT_WAIT, and what would be
// published meanwhile is dropped: the host plays on and publishes a picture once it is back. A
// remote takes a silent stream for a lost host only after RELAY_SILENCE_WAIT, room for a relay's
// restart. A watcher's signs of life go every WATCHER_ALIVE_INTERVAL (30 s) only: the host needs
// them for its count alone, and a thousand watchers then cost it some 3% more CPU (every 5 s they
// cost 40%: the relay bench). A watcher that stalls is the relay's to drop (its slow-consumer
// limit), not the host's.
//
// Where it lives. The formats (this file, seal.h) and the host's stream and seat on plaintext
// (relaystream.h) are portable; the sealing is Nettle's natively (seal.cpp) and WebCrypto's in the
// page (web/relay.js), which agree (the tests' known answers, and a native host seen by the
// page); the native host (relayhost.cpp) and remote (relaylink.cpp) carry them over the relay's
// client below, and the page's remote over relay.js's. A page that hosts needs only relaystream
// over relay.js's sealing and client.
//
// The client. NATS's own C client (Debian's libnats 3.4) was measured and not taken: it brings a
// reader and a flusher thread to each connection, OpenSSL and protobuf-c, 432 KB; waits 2 s
// before reconnecting even after a 0.5 s outage and then sends what it buffered up to 2 s late;
// and adds 0.85 ms to each message unless told to send at once. The part of the protocol a game
// needs (nats.h) is some two hundred lines over the transports we already have, polled at the
// machine's waits with everything else, with TLS from GnuTLS (tls.h).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/net/code.h"
#include "platform/net/protocol.h"
#include "platform/net/remote.h"

namespace tavoline::net {

// The sealing's format (seal.h does it natively, web/relay.js in the page). PBKDF2-HMAC-SHA256
// rounds that stretch a relay code before anything is derived from it (the cost of a guess above).
inline constexpr unsigned STRETCH_ROUNDS = 100000;
inline constexpr std::size_t SECRET_BYTES = 32;
inline constexpr std::size_t SENDER_BYTES = 8;
inline constexpr std::size_t TAG_BYTES = 16;
inline constexpr std::uint8_t SEAL_VERSION = 1;
// VERSION (1), SENDER (8), SEQUENCE (8) before the ciphertext; the tag after it.
inline constexpr std::size_t SEAL_HEAD_BYTES = 1 + SENDER_BYTES + 8;
inline constexpr std::size_t SEAL_BYTES = SEAL_HEAD_BYTES + TAG_BYTES;
// The characters of a subject's token: 100 bits in the code alphabet.
inline constexpr std::size_t SUBJECT_TOKEN_CHARS = 20;

// The four channels of a game, each one way, each its own subject and keys.
enum class Channel : std::uint8_t {
    stream = 's',   // host -> everyone: the picture, changes, cursor, sounds (the watch code's)
    watchers = 'w', // watchers -> host: asks for a picture, signs of life (the watch code's)
    guest = 'g',    // guest -> host: hello, keys, signs of life, bye (the join code's)
    toguest = 'h',  // host -> guest: welcome, bye (the join code's)
};

// Who sealed a message: fresh for each run of a sender (seal.h's makesender).
struct Sender {
    std::uint8_t id[SENDER_BYTES] = {};
};

inline constexpr std::uint16_t RELAY_VERSION = 1;
inline constexpr auto PICTURE_INTERVAL = std::chrono::seconds(2);
inline constexpr auto REQUEST_INTERVAL = std::chrono::milliseconds(250);
inline constexpr auto RECONNECT_WAIT = std::chrono::milliseconds(50);
inline constexpr auto MAX_RECONNECT_WAIT = std::chrono::seconds(1);
inline constexpr auto WATCHER_ALIVE_INTERVAL = std::chrono::seconds(30);
// The relay's own sign of life, asked for when it has sent nothing for this long; no answer in
// RELAY_PONG_WAIT and the connection is taken for lost.
inline constexpr auto RELAY_PING_INTERVAL = std::chrono::seconds(2);
inline constexpr auto RELAY_PONG_WAIT = std::chrono::seconds(3);

// The most a stream message holds before it is sealed: a picture, the cursor and what else one
// wait can add (a frame's changes, sounds, a bye); more is sent in a second message.
inline constexpr std::size_t MAX_STREAM_PLAIN = 4800;
// The largest payload published: what relay configurations set max_payload just above.
inline constexpr std::size_t MAX_RELAY_PAYLOAD = MAX_STREAM_PLAIN + SEAL_BYTES;

enum class RelayType : std::uint8_t {
    hello = 0x01,
    welcome = 0x02,
    alive = 0x14,
    again = 0x15,
    bye = 0x1F,
    key = 0x20,
};

// One back-channel message, its fields checked.
struct RelayMessage {
    RelayType type = RelayType::alive;
    std::uint16_t version = 0; // hello, welcome
    std::uint16_t key = 0;     // key
    Reason reason = Reason::quit;
    Sender to;                         // welcome, bye to the guest
    char watch[RELAY_CODE_CHARS] = {}; // welcome
    Sender stream;                     // welcome: the host's sender on the stream
};

// Reads one back-channel message of `channel` (guest, watchers, toguest); false when it is not
// one of that channel's, or out of form.
bool readrelay(Channel channel, std::span<const std::uint8_t> plain, RelayMessage &out);

void writerelayhello(std::string &out);
void writerelaykey(std::string &out, std::uint16_t key);
void writerelayalive(std::string &out);
void writerelayagain(std::string &out);
void writerelaybye(std::string &out, Reason reason);
void writerelaywelcome(std::string &out, const Sender &to, const RelayCode &watch,
                       const Sender &stream);
void writerelaybyeto(std::string &out, const Sender &to, Reason reason);

} // namespace tavoline::net

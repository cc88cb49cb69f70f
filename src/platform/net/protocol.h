// The protocol of a game over the network: the reader and the writer of its messages, and
// nothing else (no sockets, no game). One host runs the game; a guest, who steers Ruva, and any
// number of watchers see its screen and hear its speaker. Only the host's game decides anything:
// the remotes show cells and send keys.
//
// It runs over one byte stream each way (TCP, the pipes of `ssh -W`: see transport.h). Every number
// is unsigned and big-endian. Every message, in both directions and in every version, is
//
//   TYPE (1 byte)  LENGTH (2 bytes)  PAYLOAD (LENGTH bytes)
//
// and each type has its own bounds on LENGTH (the table MESSAGES below, which the reader and the
// writers both use). A message outside its bounds, of a type not listed here for the side that
// reads it, with a field out of its range, or out of order ends the connection (with a bye when
// the other side can still be told why); it never reaches the game.
//
// The remote speaks first, and the host answers:
//
//   hello    0x01  remote -> host   "tavoline" (8 bytes), VERSION (2), ROLE (1), CODE (10)
//   welcome  0x02  host -> remote   "tavoline" (8 bytes), VERSION (2), ROLE (1)
//
// - VERSION is PROTOCOL_VERSION. The name and the version open the hello and the welcome in
//   every version, so that two versions can always tell that they differ: a hello of another
//   version is answered with bye VERSION, whatever follows its version.
// - ROLE: 1 the guest (steers Ruva), 2 a watcher. The welcome repeats the role granted.
// - CODE: the join code for the guest, the watch code (or the join code) for a watcher: ten
//   characters of the code alphabet (code.h), upper case, without the hyphen.
// The host answers a hello with the welcome, or with a bye and closes.
//
// After the welcome, from the host:
//
//   picture  0x10  CELLS (4000): the 80x25 cells row by row, two bytes a cell (the character
//                  in code page 437, then the attribute)
//   cells    0x11  one or more runs, each START (2, a cell 0..1999), COUNT (1, 1..255) and COUNT
//                  cells of two bytes; each run starts at or after the end of the one before and
//                  ends at cell 2000 at the latest. At most 4000 bytes.
//   cursor   0x12  X (1), Y (1), SHOWN (1): SHOWN 1 with X 1..80 and Y 1..25, or SHOWN 0 (the
//                  cursor hidden) with X and Y 0
//   sound    0x13  TIME (8), HZ (2): the speaker turned on at HZ (19..65535), or off (HZ 0), at
//                  TIME microseconds of the host's clock (an origin of its own); TIME never goes
//                  back from one sound to the next
//   alive    0x14  empty: sent when the host has had nothing else to send for ALIVE_INTERVAL,
//                  so that the remote can tell a quiet host from a lost connection
//   bye      0x1F  REASON (1): why the connection ends (Reason below); the last message
//
// The first picture comes before any cells or cursor. From the remote, after its hello:
//
//   key      0x20  KEY (2): a character 1..255, or 0x100 | scan code 0..255 (the guest only)
//   alive    0x14  TAKEN (8): the bytes of the host's stream this remote has read so far, from
//                  the welcome's first byte. Sent every ALIVE_INTERVAL, whatever else is sent, by
//                  the guest and by every watcher alike. A remote that stops (SIGSTOP, a hung
//                  machine) sends none, and one that stops reading sends the same TAKEN, while
//                  its kernel may go on taking the host's bytes for minutes: the host drops a
//                  remote it has heard nothing from, or that has taken none of what waits for
//                  it, for a few seconds.
//   bye      0x1F  REASON (1): LEFT
//
// An example, the guest's side: hello(1, "7KQ2M9XH4C") -> welcome(1) <- picture <- cursor
// <- cells ... -> alive(4024) -> key(0x148, the up arrow) <- cells ... -> alive ... <- bye(QUIT).
//
// Version 2 added TAKEN to the remote's alive (version 1's was empty).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace tavoline::net {

inline constexpr std::uint16_t PROTOCOL_VERSION = 2;
inline constexpr char PROTOCOL_NAME[8] = {'t', 'a', 'v', 'o', 'l', 'i', 'n', 'e'};
inline constexpr std::size_t CODE_CHARS = 10;

inline constexpr int CELLS = 80 * 25;
inline constexpr std::size_t PICTURE_BYTES = CELLS * 2;
inline constexpr std::size_t HEADER_BYTES = 3;
inline constexpr std::size_t MAX_PAYLOAD_BYTES = PICTURE_BYTES; // the largest: picture, cells
inline constexpr std::size_t MAX_MESSAGE_BYTES = HEADER_BYTES + MAX_PAYLOAD_BYTES;
// A hello or welcome of another version may be longer than ours; up to this it is still read
// far enough to see its version.
inline constexpr std::size_t MAX_HELLO_BYTES = 64;
inline constexpr int MAX_RUN_CELLS = 255;
inline constexpr std::uint16_t MIN_SOUND_HZ = 19; // the speaker leaves 18 Hz or less unsounded

// The heartbeat, the same both ways: each side sends an alive at least this often (the remote
// every interval, the host after this long with nothing else to send), and takes the other for
// stopped or lost after SILENCE_WAIT without a byte from it, room for a late wait or two.
inline constexpr auto ALIVE_INTERVAL = std::chrono::seconds(1);
inline constexpr auto SILENCE_WAIT = std::chrono::seconds(4);

enum class Type : std::uint8_t {
    hello = 0x01,
    welcome = 0x02,
    picture = 0x10,
    cells = 0x11,
    cursor = 0x12,
    sound = 0x13,
    alive = 0x14,
    bye = 0x1F,
    key = 0x20,
};

enum class Role : std::uint8_t { guest = 1, watcher = 2 };

enum class Reason : std::uint8_t {
    quit = 1,      // the host's game ended
    wrongcode = 2, // the code was not this game's
    version = 3,   // the versions differ
    full = 4,      // the seat is taken, or there is no room for another watcher
    slow = 5,      // the remote took nothing of what waited for it for too long
    fault = 6,     // a message broke the protocol
    refused = 7,   // not sent since version 2 (too many wrong codes: refused for a while)
    left = 8,      // the remote left
    timeout = 9,   // no hello in time
    sentaway = 10, // the host sent the guest away
};
inline constexpr std::uint8_t MAX_REASON = 10;

// What a bye's reason tells the one who reads it, in a few words ("the host quit").
const char *reasontext(Reason reason);

// Which side reads: the host reads what remotes send, a remote what the host sends.
enum class Side : std::uint8_t { host, remote };

// The messages of the protocol: the side that reads each, and the bounds of its LENGTH. The
// reader refuses any other type, and any length out of its bounds, from the header alone; the
// writers write within them.
struct MessageKind {
    Type type;
    Side reader;
    std::uint16_t min; // LENGTH
    std::uint16_t max;
};
inline constexpr std::uint16_t GREETING_BYTES = 8 + 2; // the name and the version, in every version
inline constexpr std::uint16_t HELLO_BYTES = GREETING_BYTES + 1 + 10; // ROLE, CODE
inline constexpr std::uint16_t WELCOME_BYTES = GREETING_BYTES + 1;    // ROLE
static_assert(HELLO_BYTES == GREETING_BYTES + 1 + CODE_CHARS);
inline constexpr MessageKind MESSAGES[] = {
    {Type::hello, Side::host, GREETING_BYTES, MAX_HELLO_BYTES}, // another version's may be longer
    {Type::key, Side::host, 2, 2},
    {Type::alive, Side::host, 8, 8},
    {Type::bye, Side::host, 1, 1},
    {Type::welcome, Side::remote, GREETING_BYTES, MAX_HELLO_BYTES},
    {Type::picture, Side::remote, PICTURE_BYTES, PICTURE_BYTES},
    {Type::cells, Side::remote, 3 + 2, PICTURE_BYTES},
    {Type::cursor, Side::remote, 3, 3},
    {Type::sound, Side::remote, 10, 10},
    {Type::alive, Side::remote, 0, 0},
    {Type::bye, Side::remote, 1, 1},
};
// The row of a type for the side that reads it; nullptr when that side never gets the type.
constexpr const MessageKind *messagekind(Side reader, std::uint8_t type) {
    for (const MessageKind &kind : MESSAGES) {
        if (kind.reader == reader && static_cast<std::uint8_t>(kind.type) == type) {
            return &kind;
        }
    }
    return nullptr;
}

// One message read, its fields checked. `data` points into the reader and stays valid until
// the reader's next call.
struct Message {
    Type type = Type::bye;
    std::uint16_t version = 0;          // hello, welcome
    Role role = Role::guest;            // hello, welcome
    char code[CODE_CHARS] = {};         // hello
    std::span<const std::uint8_t> data; // picture, cells: the payload
    int x = 0;                          // cursor
    int y = 0;
    bool shown = false;
    std::uint64_t time_us = 0; // sound
    std::uint16_t hz = 0;
    std::uint16_t key = 0;   // key
    std::uint64_t taken = 0; // the remote's alive
    Reason reason = Reason::quit;
};

// The incremental reader: bytes in, whole checked messages out, with no allocation at all.
struct Reader {
    Side side = Side::host;
    enum class Phase : std::uint8_t { hello, play, done, failed } phase = Phase::hello;
    Role role = Role::guest; // the host's side: the role its remote asked for
    bool picture = false;    // the remote's side: a picture has come
    std::uint64_t lastsound_us = 0;
    bool anysound = false;
    std::uint8_t buffer[MAX_MESSAGE_BYTES] = {};
    std::size_t have = 0;        // bytes of the message in buffer
    const char *fault = nullptr; // why it failed
    std::uint64_t taken = 0;     // bytes taken in all
};

void startreader(Reader &reader, Side side);

enum class ReadResult : std::uint8_t {
    message, // one whole message in `out`
    more,    // every byte of the input taken: more are needed
    fault,   // the stream broke the protocol: reader.fault says how; it takes nothing more
    done,    // a bye has been read: nothing may follow it
};

// Takes bytes from the front of `input` (which shrinks) until one message is whole, or the
// input is used up. A hello or a welcome of another version is given as a message with its
// version, whatever else it holds, and the reader then takes nothing more.
ReadResult read(Reader &reader, std::span<const std::uint8_t> &input, Message &out);

// Calls fn(start, count, cells) for each run of a cells message the reader gave.
template <typename Fn> void forruns(std::span<const std::uint8_t> data, Fn &&fn) {
    std::size_t i = 0;
    while (i + 3 <= data.size()) {
        const int start = (data[i] << 8) | data[i + 1];
        const int count = data[i + 2];
        fn(start, count, data.data() + i + 3);
        i += 3 + static_cast<std::size_t>(count) * 2;
    }
}

// Writes each kind of message at the end of `out`.
void writehello(std::string &out, Role role, const char (&code)[CODE_CHARS],
                std::uint16_t version = PROTOCOL_VERSION);
void writewelcome(std::string &out, Role role);
void writepicture(std::string &out, const std::uint8_t *cells);
// The cells that differ between two pictures, as a cells message, or as a picture when that is
// no longer. Nothing when they are equal.
void writechanges(std::string &out, const std::uint8_t *before, const std::uint8_t *after);
void writecursor(std::string &out, int x, int y, bool shown);
void writesound(std::string &out, std::uint64_t time_us, std::uint16_t hz);
void writealive(std::string &out);                      // the host's
void writealive(std::string &out, std::uint64_t taken); // a remote's
void writebye(std::string &out, Reason reason);
void writekey(std::string &out, std::uint16_t key);

} // namespace tavoline::net

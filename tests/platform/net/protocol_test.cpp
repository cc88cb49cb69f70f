// The protocol's reader and writer: what is written reads back the same, whole or a byte at a
// time; the changes between two pictures rebuild the second; every broken stream is refused.
#include "platform/net/protocol.h"

#include <gtest/gtest.h>

#include "support/casename.h"

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace tavoline::net {
namespace {

constexpr char CODE[CODE_CHARS] = {'7', 'K', 'Q', '2', 'M', '9', 'X', 'H', '4', 'C'};

std::span<const std::uint8_t> bytes(const std::string &s) {
    return {reinterpret_cast<const std::uint8_t *>(s.data()), s.size()};
}

// A message read, with its payload kept: the reader's own lasts only until its next call.
struct Got : Message {
    std::vector<std::uint8_t> bytes;
};

// Every message of `stream`, read `chunk` bytes at a time; `fault` gets the reader's fault.
std::vector<Got> readall(Side side, const std::string &stream, std::size_t chunk,
                         const char **fault = nullptr) {
    Reader reader;
    startreader(reader, side);
    std::vector<Got> got;
    for (std::size_t at = 0; at < stream.size(); at += chunk) {
        std::span<const std::uint8_t> input = bytes(stream).subspan(at);
        input = input.first(std::min(chunk, input.size()));
        for (;;) {
            Message m;
            const ReadResult r = read(reader, input, m);
            if (r == ReadResult::message) {
                Got g;
                static_cast<Message &>(g) = m;
                g.bytes.assign(m.data.begin(), m.data.end());
                g.data = {};
                got.push_back(std::move(g));
                continue;
            }
            if (r == ReadResult::fault) {
                if (fault != nullptr) {
                    *fault = reader.fault;
                }
                return got;
            }
            break; // More, or Done: the next chunk, if any, is a fault
        }
    }
    return got;
}

std::vector<std::uint8_t> picture(unsigned seed) {
    std::vector<std::uint8_t> cells(PICTURE_BYTES);
    std::mt19937 random(seed);
    for (auto &b : cells) {
        b = static_cast<std::uint8_t>(random());
    }
    return cells;
}

TEST(Protocol, HostReadsWhatARemoteWrites) {
    std::string stream;
    writehello(stream, Role::guest, CODE);
    writealive(stream, 0);
    writekey(stream, 0x148);
    writekey(stream, 'w');
    writealive(stream, 0x0102030405060708ull);
    writebye(stream, Reason::left);
    for (const std::size_t chunk : {stream.size(), std::size_t{1}, std::size_t{5}}) {
        const auto got = readall(Side::host, stream, chunk);
        ASSERT_EQ(got.size(), 6u) << "chunk " << chunk;
        EXPECT_EQ(got[0].type, Type::hello);
        EXPECT_EQ(got[0].version, PROTOCOL_VERSION);
        EXPECT_EQ(got[0].role, Role::guest);
        EXPECT_EQ(std::memcmp(got[0].code, CODE, CODE_CHARS), 0);
        EXPECT_EQ(got[1].type, Type::alive);
        EXPECT_EQ(got[2].key, 0x148);
        EXPECT_EQ(got[3].key, 'w');
        EXPECT_EQ(got[4].type, Type::alive);
        EXPECT_EQ(got[4].taken, 0x0102030405060708ull);
        EXPECT_EQ(got[5].type, Type::bye);
        EXPECT_EQ(got[5].reason, Reason::left);
    }
    // A watcher sends alives as the guest does.
    std::string watching;
    writehello(watching, Role::watcher, CODE);
    writealive(watching, 4024);
    const auto got = readall(Side::host, watching, 1);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].type, Type::alive);
}

TEST(Protocol, RemoteReadsWhatTheHostWrites) {
    const auto cells = picture(1);
    auto changed = cells;
    changed[10] ^= 1;
    changed[3998] ^= 1;
    std::string stream;
    writewelcome(stream, Role::watcher);
    writepicture(stream, cells.data());
    writecursor(stream, 80, 25, true);
    writecursor(stream, 12, 3, false);
    writesound(stream, 0x0102030405060708ull, 440);
    writesound(stream, 0x0102030405060708ull, 0);
    writechanges(stream, cells.data(), changed.data());
    writealive(stream);
    writebye(stream, Reason::quit);
    for (const std::size_t chunk : {stream.size(), std::size_t{1}, std::size_t{7}}) {
        const auto got = readall(Side::remote, stream, chunk);
        ASSERT_EQ(got.size(), 9u) << "chunk " << chunk;
        EXPECT_EQ(got[0].role, Role::watcher);
        EXPECT_EQ(got[1].type, Type::picture);
        EXPECT_EQ(got[2].x, 80);
        EXPECT_EQ(got[2].y, 25);
        EXPECT_TRUE(got[2].shown);
        EXPECT_FALSE(got[3].shown);
        EXPECT_EQ(got[3].x, 0);
        EXPECT_EQ(got[4].time_us, 0x0102030405060708ull);
        EXPECT_EQ(got[4].hz, 440);
        EXPECT_EQ(got[5].hz, 0);
        EXPECT_EQ(got[6].type, Type::cells);
        EXPECT_EQ(got[7].type, Type::alive);
        EXPECT_EQ(got[8].reason, Reason::quit);
    }
}

// The changes applied to the first picture give the second, for changes of every size.
TEST(Protocol, ChangesRebuildThePicture) {
    std::mt19937 random(7);
    for (const int changes : {1, 2, 3, 5, 40, 300, 1000, 2000}) {
        const auto before = picture(static_cast<unsigned>(changes));
        auto after = before;
        for (int i = 0; i < changes; ++i) {
            after[random() % PICTURE_BYTES] ^= 0x55;
        }
        std::string stream;
        writewelcome(stream, Role::guest);
        writepicture(stream, before.data());
        writechanges(stream, before.data(), after.data());
        const auto got = readall(Side::remote, stream, stream.size());
        ASSERT_EQ(got.size(), 3u) << changes;
        auto rebuilt = got[1].bytes;
        if (got[2].type == Type::picture) {
            rebuilt = got[2].bytes;
        } else {
            forruns(std::span<const std::uint8_t>(got[2].bytes), [&](int start, int count,
                                                                     const std::uint8_t *run) {
                std::memcpy(rebuilt.data() + start * 2, run, static_cast<std::size_t>(count) * 2);
            });
        }
        EXPECT_EQ(rebuilt, after) << changes;
        EXPECT_LE(stream.size() - 14 - 4003, PICTURE_BYTES + HEADER_BYTES) << changes;
    }
}

TEST(Protocol, ChangesAreSmall) {
    const auto before = picture(3);
    std::string out;
    writechanges(out, before.data(), before.data());
    EXPECT_TRUE(out.empty()) << "nothing changed, nothing written";
    auto after = before;
    after[200] ^= 1; // cell 100
    after[204] ^= 1; // cell 102: one unchanged cell between, one run
    writechanges(out, before.data(), after.data());
    EXPECT_EQ(out.size(), HEADER_BYTES + 3 + 6);
    out.clear();
    after[210] ^= 1; // cell 105: two unchanged cells between, a second run
    writechanges(out, before.data(), after.data());
    EXPECT_EQ(out.size(), HEADER_BYTES + 3 + 6 + 3 + 2);
    out.clear();
    std::vector<std::uint8_t> other(before.size());
    for (std::size_t i = 0; i < other.size(); ++i) {
        other[i] = static_cast<std::uint8_t>(before[i] + 1);
    }
    writechanges(out, before.data(), other.data());
    EXPECT_EQ(out.size(), HEADER_BYTES + PICTURE_BYTES) << "all changed: the whole picture";
    EXPECT_EQ(static_cast<Type>(out[0]), Type::picture);
}

// A hello of another version is told apart whatever follows its version, and ends the reading.
TEST(Protocol, AnotherVersionIsToldApart) {
    std::string hello;
    writehello(hello, Role::guest, CODE, PROTOCOL_VERSION + 1);
    hello += std::string(20, 'x'); // a longer hello, as a later version may have
    hello[2] = static_cast<char>(hello.size() - HEADER_BYTES);
    const auto got = readall(Side::host, hello, 1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].version, PROTOCOL_VERSION + 1);
}

std::string raw(std::initializer_list<int> b) {
    std::string s;
    for (const int v : b) {
        s.push_back(static_cast<char>(v));
    }
    return s;
}

struct Broken {
    const char *what;
    Side side;
    std::string stream;
    std::size_t messages; // read before the fault
};

std::string hello() {
    std::string s;
    writehello(s, Role::guest, CODE);
    return s;
}
std::string watcherhello() {
    std::string s;
    writehello(s, Role::watcher, CODE);
    return s;
}
std::string welcomed() {
    std::string s;
    writewelcome(s, Role::guest);
    return s;
}
std::string pictured() {
    std::string s = welcomed();
    const std::vector<std::uint8_t> cells(PICTURE_BYTES, 0x20);
    writepicture(s, cells.data());
    return s;
}

const Broken broken[] = {
    {"unknown type", Side::host, raw({0x7E, 0, 0}), 0},
    {"a host's message sent to the host", Side::host, raw({0x10, 0, 0}), 0},
    {"a remote's message sent to a remote", Side::remote, raw({0x20, 0, 2, 1, 0}), 0},
    {"too long, told from the header alone", Side::remote, raw({0x12, 0xFF, 0xFF}), 0},
    {"a hello too long", Side::host, raw({0x01, 0, 65}), 0},
    {"a key before the hello", Side::host, raw({0x20, 0, 2, 0, 'w'}), 0},
    {"an alive before the hello", Side::host, raw({0x14, 0, 0}), 0},
    {"an alive to the host without what was read", Side::host, hello() + raw({0x14, 0, 0}), 1},
    {"an alive to the host cut short", Side::host, hello() + raw({0x14, 0, 4, 0, 0, 0, 0}), 1},
    {"an alive from a watcher too long", Side::host,
     watcherhello() + raw({0x14, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0}), 1},
    {"a second hello", Side::host, hello() + hello(), 1},
    {"not a tavoline", Side::host, raw({0x01, 0, 10, 'x', 'a', 'v', 'o', 'l', 'i', 'n', 'e', 0, 1}),
     0},
    {"a hello of our version cut short", Side::host,
     raw({0x01, 0, 10, 't', 'a', 'v', 'o', 'l', 'i', 'n', 'e', 0, PROTOCOL_VERSION}), 0},
    {"an unknown role", Side::host,
     raw({0x01, 0,   21,  't', 'a', 'v', 'o', 'l', 'i', 'n', 'e', 0, PROTOCOL_VERSION,
          3,    '0', '0', '0', '0', '0', '0', '0', '0', '0', '0'}),
     0},
    {"a code outside its alphabet", Side::host,
     raw({0x01, 0,   21,  't', 'a', 'v', 'o', 'l', 'i', 'n', 'e', 0, PROTOCOL_VERSION,
          1,    '0', '0', '0', '0', 'U', '0', '0', '0', '0', '0'}),
     0},
    {"a key of zero", Side::host, hello() + raw({0x20, 0, 2, 0, 0}), 1},
    {"a key beyond the extended keys", Side::host, hello() + raw({0x20, 0, 2, 2, 0}), 1},
    {"a key of one byte", Side::host, hello() + raw({0x20, 0, 1, 'w'}), 1},
    {"a key from a watcher", Side::host, watcherhello() + raw({0x20, 0, 2, 0, 'w'}), 1},
    {"a bye without a reason", Side::host, hello() + raw({0x1F, 0, 0}), 1},
    {"a bye of an unknown reason", Side::host, hello() + raw({0x1F, 0, 1, 99}), 1},
    {"bytes after the bye", Side::host, hello() + raw({0x1F, 0, 1, 8, 0x20}), 2},
    {"a picture before the welcome", Side::remote, raw({0x10, 0, 0}), 0},
    {"a picture cut short", Side::remote, welcomed() + raw({0x10, 0, 2, 1, 2}), 1},
    {"cells before the first picture", Side::remote, welcomed() + raw({0x11, 0, 5, 0, 0, 1, 1, 2}),
     1},
    {"a cursor before the first picture", Side::remote, welcomed() + raw({0x12, 0, 3, 1, 1, 1}), 1},
    {"empty cells", Side::remote, pictured() + raw({0x11, 0, 0}), 2},
    {"a run of no cells", Side::remote, pictured() + raw({0x11, 0, 3, 0, 0, 0}), 2},
    {"a run off the screen", Side::remote, pictured() + raw({0x11, 0, 5, 0x07, 0xD0, 1, 1, 2}), 2},
    {"a run past the end", Side::remote, pictured() + raw({0x11, 0, 7, 0x07, 0xCF, 2, 1, 2, 3, 4}),
     2},
    {"runs out of order", Side::remote,
     pictured() + raw({0x11, 0, 10, 0, 5, 1, 1, 2, 0, 4, 1, 1, 2}), 2},
    {"runs overlapping", Side::remote,
     pictured() + raw({0x11, 0, 12, 0, 5, 2, 1, 2, 3, 4, 0, 6, 1, 1, 2}), 2},
    {"a run cut short", Side::remote, pictured() + raw({0x11, 0, 6, 0, 5, 2, 1, 2, 3}), 2},
    {"a cursor off the screen", Side::remote, pictured() + raw({0x12, 0, 3, 81, 1, 1}), 2},
    {"a cursor at row 0", Side::remote, pictured() + raw({0x12, 0, 3, 1, 0, 1}), 2},
    {"a hidden cursor with a place", Side::remote, pictured() + raw({0x12, 0, 3, 1, 1, 0}), 2},
    {"a cursor neither shown nor hidden", Side::remote, pictured() + raw({0x12, 0, 3, 1, 1, 2}), 2},
    {"a sound below the speaker's range", Side::remote,
     welcomed() + raw({0x13, 0, 10, 0, 0, 0, 0, 0, 0, 0, 1, 0, 18}), 1},
    {"a sound going back in time", Side::remote,
     welcomed() + raw({0x13, 0, 10, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0}) +
         raw({0x13, 0, 10, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0}),
     2},
    {"alive with a payload", Side::remote, welcomed() + raw({0x14, 0, 1, 0}), 1},
    {"a second welcome", Side::remote, welcomed() + welcomed(), 1},
};

class BrokenStream : public ::testing::TestWithParam<Broken> {};

TEST_P(BrokenStream, EndsTheReadingWithAReason) {
    const Broken &c = GetParam();
    for (const std::size_t chunk : {c.stream.size(), std::size_t{1}}) {
        const char *fault = nullptr;
        const auto got = readall(c.side, c.stream, chunk, &fault);
        EXPECT_EQ(got.size(), c.messages) << "chunk " << chunk;
        ASSERT_NE(fault, nullptr) << "chunk " << chunk;
        EXPECT_GT(std::strlen(fault), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Protocol, BrokenStream, ::testing::ValuesIn(broken),
                         ::tavoline::testing::NameFromWhat{});

// The reader keeps no more than one message, however long the stream: a too-long header is
// refused before its payload is taken.
TEST(Protocol, TakesNothingBeyondAFault) {
    Reader reader;
    startreader(reader, Side::remote);
    std::string stream = raw({0x11, 0xFF, 0xFF}) + std::string(100000, 'x');
    std::span<const std::uint8_t> input = bytes(stream);
    Message m;
    EXPECT_EQ(read(reader, input, m), ReadResult::fault);
    EXPECT_EQ(reader.taken, HEADER_BYTES);
    EXPECT_EQ(read(reader, input, m), ReadResult::fault);
}

} // namespace
} // namespace tavoline::net

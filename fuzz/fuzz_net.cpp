// Fuzzes the reader of the network protocol with any bytes, as the host and as a remote. The
// first byte picks the side and the size of the reads. Beyond the sanitizers, the oracles: the
// stream read in pieces gives the same messages and the same end as read whole; every fault has
// a reason; the runs of every cells message stay on the screen; every message read, and every
// one the writers write, lies within the bounds of its row of the protocol's table; the messages
// read, written out again by the writers, read back to the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "platform/net/protocol.h"

namespace {

using namespace tavoline::net;

struct Outcome {
    std::string written; // every message read, written out again
    ReadResult end = ReadResult::more;
};

// The message written again, as the writers would write it, for the side that read it.
void rewrite(std::string &out, Side side, const Message &m, std::uint8_t *picture) {
    const std::size_t at = out.size();
    switch (m.type) {
    case Type::hello:
        writehello(out, m.role, m.code, m.version);
        break;
    case Type::welcome:
        writewelcome(out, m.role);
        break;
    case Type::picture:
        writepicture(out, m.data.data());
        break;
    case Type::cells: {
        std::uint8_t after[PICTURE_BYTES];
        std::memcpy(after, picture, PICTURE_BYTES);
        forruns(m.data, [&](int start, int count, const std::uint8_t *run) {
            if (start < 0 || count < 1 || start + count > CELLS) {
                std::abort();
            }
            std::memcpy(after + start * 2, run, static_cast<std::size_t>(count) * 2);
        });
        writechanges(out, picture, after);
        std::memcpy(picture, after, PICTURE_BYTES);
        break;
    }
    case Type::cursor:
        writecursor(out, m.x, m.y, m.shown);
        break;
    case Type::sound:
        writesound(out, m.time_us, m.hz);
        break;
    case Type::alive:
        if (side == Side::host) {
            writealive(out, m.taken);
        } else {
            writealive(out);
        }
        break;
    case Type::bye:
        writebye(out, m.reason);
        break;
    case Type::key:
        writekey(out, m.key);
        break;
    }
    // What the writer wrote fits its row of the table, for the side that reads it.
    const MessageKind *kind = messagekind(side, static_cast<std::uint8_t>(m.type));
    const std::size_t length = out.size() - at - HEADER_BYTES;
    if (m.type != Type::cells && m.type != Type::picture && kind != nullptr &&
        (length < kind->min || length > kind->max)) {
        std::abort();
    }
    if (kind == nullptr) {
        std::abort();
    }
}

Outcome readall(Side side, std::span<const std::uint8_t> stream, std::size_t chunk) {
    Reader reader;
    startreader(reader, side);
    Outcome outcome;
    std::uint8_t picture[PICTURE_BYTES] = {};
    while (true) {
        std::span<const std::uint8_t> input = stream.first(std::min(chunk, stream.size()));
        const std::size_t offered = input.size();
        Message m;
        const ReadResult r = read(reader, input, m);
        stream = stream.subspan(offered - input.size());
        if (r == ReadResult::message) {
            // Read only within its row's bounds, for this side.
            const MessageKind *kind = messagekind(side, static_cast<std::uint8_t>(m.type));
            if (kind == nullptr || ((m.type == Type::picture || m.type == Type::cells) &&
                                    (m.data.size() < kind->min || m.data.size() > kind->max))) {
                std::abort();
            }
            if ((m.type == Type::hello || m.type == Type::welcome) &&
                m.version != PROTOCOL_VERSION) {
                outcome.written += "other version";
            } else {
                rewrite(outcome.written, side, m, picture);
            }
            if (m.type == Type::picture) {
                std::memcpy(picture, m.data.data(), PICTURE_BYTES);
            }
            continue;
        }
        if (r == ReadResult::fault && (reader.fault == nullptr || *reader.fault == '\0')) {
            std::abort();
        }
        if (r != ReadResult::more || stream.empty()) {
            outcome.end = r;
            return outcome;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    const Side side = (data[0] & 1) != 0 ? Side::host : Side::remote;
    const std::size_t chunk = 1 + (data[0] >> 1);
    const std::span<const std::uint8_t> stream(data + 1, size - 1);
    const Outcome whole = readall(side, stream, stream.size() + 1);
    const Outcome pieces = readall(side, stream, chunk);
    if (whole.written != pieces.written || whole.end != pieces.end) {
        std::abort();
    }
    // What was read, written again, reads back to the same (a greeting of another version
    // aside, which our writer does not write).
    if (whole.written.find("other version") == std::string::npos) {
        const Outcome again =
            readall(side,
                    std::span(reinterpret_cast<const std::uint8_t *>(whole.written.data()),
                              whole.written.size()),
                    whole.written.size() + 1);
        if (again.written != whole.written) {
            std::abort();
        }
    }
    return 0;
}

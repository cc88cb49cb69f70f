// The key decoder, byte by byte: every form a terminal sends for the keys the game knows, keys
// split across reads, the Esc timeout, sequences it does not know, and UTF-8.
#include "platform/terminal/keydecoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavoline::terminal {
namespace {

// Checks the key decoder by feeding it byte sequences from a table and comparing the keys that
// come out. Each case goes through decode(), which starts with a new decoder, feeds it the reads
// in order, flushes it wherever TIMEOUT stands and then empties its queue, so no state passes
// between cases. The first test runs the table twice, with whole reads and with single bytes, and
// expects the same keys both times. The second follows one decoder through an arrow key to check
// when it is waiting for more bytes.
constexpr int X = pc::EXTENDED; // a key without a character: X | its scan code
// Expected once for a whole unrecognised sequence, not once per byte: the four bytes F0 9F 98 80
// give one X | UNK, and the 'a' after them is still a key.
constexpr int UNK = pc::SCAN_UNKNOWN;
// Must stay above the table: objects in one source file are initialised in order of definition,
// and the cases copy this string. It is matched by value, so no read may have this text as its
// bytes.
const std::string TIMEOUT = "<no byte within the Esc delay>";

struct Case {
    const char *name;
    // A literal ends at its first NUL, so a NUL byte needs std::string(1, '\0'). A hex escape
    // takes in every hex digit after it, so C3 followed by 'a' is written as two adjoining
    // literals.
    std::vector<std::string> reads; // what each read() returned, or TIMEOUT
    // Empty when the bytes so far decide nothing, as with an Esc that may still begin a sequence.
    std::vector<int> keys;          // the keys for the machine, in order
};

// Modifiers are dropped: ESC [ 1 ; 5 A gives the same X | 72 as ESC [ A. An x10 mouse report takes
// three bytes after ESC [ M whatever they are, so in ESC [ M ESC [ A p only the p is a key. UTF-8
// goes through the code point to the code page: C3 A9 is 3 * 64 + 41 = 233, e acute, expected as
// 130.
const Case cases[] = {
    {"letter", {"a"}, {'a'}},
    {"capital", {"P"}, {'P'}},
    {"space", {" "}, {' '}},
    {"enter as cr", {"\r"}, {13}},
    {"enter as nl", {"\n"}, {13}},
    {"backspace sends del", {"\x7f"}, {8}},
    {"ctrl+space sends nul", {std::string(1, '\0')}, {X | 3}},
    {"typed ahead, in order", {"ab\x1b[Acd"}, {'a', 'b', X | 72, 'c', 'd'}},
    {"up csi", {"\x1b[A"}, {X | 72}},
    {"down csi", {"\x1b[B"}, {X | 80}},
    {"right csi", {"\x1b[C"}, {X | 77}},
    {"left csi", {"\x1b[D"}, {X | 75}},
    {"home csi", {"\x1b[H"}, {X | 71}},
    {"end csi", {"\x1b[F"}, {X | 79}},
    {"up ss3", {"\x1bOA"}, {X | 72}},
    {"down ss3", {"\x1bOB"}, {X | 80}},
    {"right ss3", {"\x1bOC"}, {X | 77}},
    {"left ss3", {"\x1bOD"}, {X | 75}},
    {"home ss3", {"\x1bOH"}, {X | 71}},
    {"end ss3", {"\x1bOF"}, {X | 79}},
    {"ctrl+up", {"\x1b[1;5A"}, {X | 72}},
    {"shift+left", {"\x1b[1;2D"}, {X | 75}},
    {"ctrl+pgup", {"\x1b[5;5~"}, {X | 73}},
    {"alt+f1", {"\x1b[1;3P"}, {X | 59}},
    {"rxvt ctrl+up", {"\x1bOa"}, {X | 72}},
    {"rxvt shift+ins", {"\x1b[2$"}, {X | 82}},
    {"rxvt ctrl+pgup", {"\x1b[5^"}, {X | 73}},
    {"home tilde", {"\x1b[1~"}, {X | 71}},
    {"ins", {"\x1b[2~"}, {X | 82}},
    {"del", {"\x1b[3~"}, {X | 83}},
    {"end tilde", {"\x1b[4~"}, {X | 79}},
    {"pgup", {"\x1b[5~"}, {X | 73}},
    {"pgdn", {"\x1b[6~"}, {X | 81}},
    {"rxvt home", {"\x1b[7~"}, {X | 71}},
    {"rxvt end", {"\x1b[8~"}, {X | 79}},
    {"f1 ss3", {"\x1bOP"}, {X | 59}},
    {"f4 ss3", {"\x1bOS"}, {X | 62}},
    {"f1 vt220", {"\x1b[11~"}, {X | 59}},
    {"f5", {"\x1b[15~"}, {X | 63}},
    {"f6", {"\x1b[17~"}, {X | 64}},
    {"f10", {"\x1b[21~"}, {X | 68}},
    {"f11", {"\x1b[23~"}, {X | 133}},
    {"f12", {"\x1b[24~"}, {X | 134}},
    {"f1 linux console", {"\x1b[[A"}, {X | 59}},
    {"f5 linux console", {"\x1b[[E"}, {X | 63}},
    {"shift+tab", {"\x1b[Z"}, {X | 15}},
    {"keypad enter", {"\x1bOM"}, {13}},
    {"keypad 0", {"\x1bOp"}, {'0'}},
    {"keypad plus", {"\x1bOk"}, {'+'}},
    {"lone esc after the delay", {"\x1b", TIMEOUT}, {27}},
    {"lone esc still waiting", {"\x1b"}, {}},
    {"esc then a key later", {"\x1b", TIMEOUT, "y"}, {27, 'y'}},
    {"esc then an arrow", {"\x1b\x1b[A"}, {27, X | 72}},
    {"split esc [ A", {"\x1b", "[", "A"}, {X | 72}},
    {"split in the parameters", {"\x1b[1;", "5A"}, {X | 72}},
    {"split ss3", {"\x1bO", "P"}, {X | 59}},
    {"bracketed paste start", {"\x1b[200~a"}, {X | UNK, 'a'}},
    {"unknown tilde number", {"\x1b[99~"}, {X | UNK}},
    {"device attributes reply", {"\x1b[?1;2c"}, {X | UNK}},
    {"focus in", {"\x1b[I"}, {X | UNK}},
    {"long sequence swallowed whole",
     {"\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13;14q", "x"},
     {X | UNK, 'x'}},
    {"unknown ss3", {"\x1bOz"}, {X | UNK}},
    {"esc then a letter typed quickly", {"\x1bx"}, {27, 'x'}},
    {"esc then y to the quit question", {"\x1by"}, {27, 'y'}},
    {"esc then y in two reads", {"\x1b", "y"}, {27, 'y'}},
    {"esc then space", {"\x1b "}, {27, ' '}},
    {"esc then enter", {"\x1b\r"}, {27, 13}},
    {"x10 mouse report swallowed whole", {"\x1b[M !!"}, {X | UNK}},
    {"x10 mouse report with any bytes", {"\x1b[M\x1b[A", "p"}, {X | UNK, 'p'}},
    {"x10 mouse report split", {"\x1b[M", " ", "!!", " "}, {X | UNK, ' '}},
    {"x10 mouse report cut short", {"\x1b[M ", TIMEOUT}, {X | UNK}},
    {"sgr mouse report swallowed whole", {"\x1b[<0;10;5M"}, {X | UNK}},
    {"csi broken by esc", {"\x1b[1\x1b[A"}, {X | UNK, X | 72}},
    {"csi broken by a control", {"\x1b[1\r"}, {X | UNK, 13}},
    {"csi cut short", {"\x1b[1;5", TIMEOUT}, {X | UNK}},
    {"esc [ cut short", {"\x1b[", TIMEOUT}, {X | UNK}},
    {"utf-8 e acute", {"\xc3\xa9"}, {130}},
    {"utf-8 u umlaut", {"\xc3\xbc"}, {129}},
    {"utf-8 pound", {"\xc2\xa3"}, {156}},
    {"utf-8 full block", {"\xe2\x96\x88"}, {219}},
    {"utf-8 split", {"\xc3", "\xa9"}, {130}},
    {"utf-8 not in the code page", {"\xe2\x82\xac"}, {X | UNK}},
    {"utf-8 four bytes", {"\xf0\x9f\x98\x80", "a"}, {X | UNK, 'a'}},
    {"utf-8 cut by a key",
     {"\xc3"
      "a"},
     {X | UNK, 'a'}},
    {"utf-8 cut short", {"\xc3", TIMEOUT}, {X | UNK}},
    {"stray continuation byte", {"\x80"}, {X | UNK}},
    {"byte utf-8 never uses", {"\xff"}, {X | UNK}},
    {"overlong form", {"\xe0\x80\xaf"}, {X | UNK}},
    {"surrogate", {"\xed\xa0\x80"}, {X | UNK}},
    {"esc then e acute", {"\x1b\xc3\xa9"}, {27, 130}},
};

// Does not flush at the end, so a sequence left incomplete by the last read adds no key unless the
// case ends in TIMEOUT.
std::vector<int> decode(const std::vector<std::string> &reads, bool bytebybyte) {
    KeyDecoder decoder;
    for (const std::string &read : reads) {
        // Tested before the split into bytes, so that the marker's own letters are never fed as
        // typing in either mode.
        if (read == TIMEOUT) {
            flushkeydecoder(decoder);
        } else if (bytebybyte) {
            for (const char byte : read) {
                // Where char is signed, C3 would be -61; the cast makes it 195.
                feedkeybyte(decoder, static_cast<unsigned char>(byte));
            }
        } else {
            // The length goes with the pointer, so a NUL counts as a byte like the others.
            feedkeybytes(decoder, reinterpret_cast<const unsigned char *>(read.data()),
                         read.size());
        }
    }
    std::vector<int> keys;
    std::uint16_t key = 0;
    // Keys are taken only after the last read, so the result shows their order but not which read
    // produced them.
    while (popkey(decoder, key)) {
        keys.push_back(key);
    }
    return keys;
}

TEST(KeyDecoder, DecodesEveryFormTheSameWhateverTheReads) {
    for (const Case &c : cases) {
        EXPECT_EQ(decode(c.reads, false), c.keys) << c.name;
        // No time is measured here: single bytes stand for slow reads, yet only a TIMEOUT entry
        // ends the wait after an Esc.
        EXPECT_EQ(decode(c.reads, true), c.keys) << c.name << ", one byte per read";
    }
}

TEST(KeyDecoder, WaitsOnlyWhileASequenceIsIncomplete) {
    KeyDecoder decoder;
    EXPECT_FALSE(keydecoderwaiting(decoder));
    feedkeybyte(decoder, 0x1B);
    // An Esc alone may be the key itself or the start of a sequence, so the decoder has to hold
    // it.
    EXPECT_TRUE(keydecoderwaiting(decoder));
    feedkeybyte(decoder, '[');
    EXPECT_TRUE(keydecoderwaiting(decoder));
    feedkeybyte(decoder, 'A');
    EXPECT_FALSE(keydecoderwaiting(decoder));
    flushkeydecoder(decoder); // nothing held: nothing added
    // The arrow was never popped, so it is the one key still queued; a second would have come from
    // the flush.
    EXPECT_EQ(decoder.keys.size(), 1u);
}

} // namespace
} // namespace tavoline::terminal

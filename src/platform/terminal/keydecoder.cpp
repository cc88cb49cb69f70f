// Hand-written because no library decodes terminal input into the PC's scan codes: curses' keypad
// mode would bring the whole of curses in for its getch, and its key table depends on terminfo
// entries that many terminals do not match. The forms here are those xterm, VTE, rxvt, tmux,
// screen and the Linux console send.
#include "platform/terminal/keydecoder.h"

#include "platform/pc/cp437.h"
#include "platform/pc/utf8.h"

namespace tavoline::terminal {

namespace {

constexpr unsigned char ESC = 0x1B;
constexpr std::uint8_t KEY_ENTER = 13;    // DOS Enter
constexpr std::uint8_t KEY_BACKSPACE = 8; // DOS Backspace; terminals send DEL (127)

using State = KeyDecoder::State;
using namespace pc; // the scan codes

void emit(KeyDecoder &d, std::uint8_t code) {
    d.keys.push_back(code);
}

void emitext(KeyDecoder &d, std::uint8_t scan) {
    d.keys.push_back(extended(scan));
}

void reset(KeyDecoder &d) {
    d.state = State::ground;
    d.seqlen = 0;
    d.seqlong = false;
}

void unknown(KeyDecoder &d) {
    emitext(d, SCAN_UNKNOWN);
    reset(d);
}

void keep(KeyDecoder &d, unsigned char byte) {
    if (d.seqlen < sizeof d.seq) {
        d.seq[d.seqlen++] = byte;
    } else {
        d.seqlong = true;
    }
}

// The first two numbers of a parameter string such as "1;5"; -1 where one is missing.
// Sub-parameters after ':' are skipped.
void parameters(const KeyDecoder &d, int &first, int &second) {
    first = -1;
    second = -1;
    int *target = &first;
    bool skipping = false;
    for (std::size_t i = 0; i < d.seqlen; ++i) {
        const unsigned char b = d.seq[i];
        if (b == ';') {
            target = target == &first ? &second : nullptr;
            skipping = false;
            if (target == nullptr) {
                return;
            }
        } else if (b == ':') {
            skipping = true;
        } else if (b >= '0' && b <= '9' && !skipping) {
            *target = (*target < 0 ? 0 : *target) * 10 + (b - '0');
            if (*target > 9999) {
                *target = 9999;
            }
        }
    }
}

// Keys of the form CSI number ~ (and rxvt's $ ^ @ for Shift, Ctrl, Ctrl+Shift).
int tildekey(int number) {
    switch (number) {
    case 1:
    case 7:
        return SCAN_HOME;
    case 2:
        return SCAN_INS;
    case 3:
        return SCAN_DEL;
    case 4:
    case 8:
        return SCAN_END;
    case 5:
        return SCAN_PGUP;
    case 6:
        return SCAN_PGDN;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
        return SCAN_F1 + (number - 11);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
        return SCAN_F1 + 5 + (number - 17);
    case 23:
        return SCAN_F11;
    case 24:
        return SCAN_F12;
    default:
        return -1;
    }
}

// The keys that CSI and SS3 share as final letters: arrows, Home, End, F1..F4. rxvt sends
// lower-case arrow letters for Shift (CSI) and Ctrl (SS3).
int letterkey(unsigned char final) {
    switch (final) {
    case 'A':
    case 'a':
        return SCAN_UP;
    case 'B':
    case 'b':
        return SCAN_DOWN;
    case 'C':
    case 'c':
        return SCAN_RIGHT;
    case 'D':
    case 'd':
        return SCAN_LEFT;
    case 'H':
        return SCAN_HOME;
    case 'F':
        return SCAN_END;
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
        return SCAN_F1 + (final - 'P');
    default:
        return -1;
    }
}

// A modifier (Shift, Alt, Ctrl) leaves the key as it is: the game knows only the plain keys, and
// a player holding Shift still steers.
void finishcsi(KeyDecoder &d, unsigned char final) {
    int first = 0;
    int second = 0;
    parameters(d, first, second);
    const bool private_ = d.seqlen > 0 && d.seq[0] >= '<' && d.seq[0] <= '?';
    bool intermediates = false;
    for (std::size_t i = 0; i < d.seqlen; ++i) {
        intermediates = intermediates || (d.seq[i] >= 0x20 && d.seq[i] <= 0x2F);
    }
    int scan = -1;
    if (!d.seqlong && !private_ && !intermediates) {
        if (final == '~' || final == '$' || final == '^' || final == '@') {
            scan = tildekey(first);
        } else if (final == 'Z') {
            scan = SCAN_SHIFTTAB;
        } else if (first <= 1) {
            scan = letterkey(final);
        }
    }
    if (scan < 0) {
        unknown(d);
        return;
    }
    reset(d);
    emitext(d, static_cast<std::uint8_t>(scan));
}

// SS3 finals: the cursor and F1..F4 keys in application mode, and the keypad's own keys.
void finishss3(KeyDecoder &d, unsigned char final) {
    static constexpr char keypad[] = "*+,-./0123456789"; // SS3 j .. SS3 y
    const bool seqlong = d.seqlong;
    reset(d);
    if (seqlong) {
        emitext(d, SCAN_UNKNOWN);
    } else if (final >= 'j' && final <= 'y') {
        emit(d, static_cast<std::uint8_t>(keypad[final - 'j']));
    } else if (final == 'M') {
        emit(d, KEY_ENTER);
    } else if (final == 'X') {
        emit(d, '=');
    } else if (const int scan = letterkey(final); scan >= 0) {
        emitext(d, static_cast<std::uint8_t>(scan));
    } else {
        emitext(d, SCAN_UNKNOWN);
    }
}

// A UTF-8 character is gathered in the sequence, split across reads as it may be, and read whole.
void startutf8(KeyDecoder &d, unsigned char byte) {
    const int length = utf8length(byte);
    if (length < 2) {
        unknown(d); // a stray continuation byte or one that UTF-8 never uses
        return;
    }
    keep(d, byte);
    d.utf8left = length - 1;
    d.state = State::utf8;
}

void finishutf8(KeyDecoder &d) {
    const Utf8Char c = readutf8(d.seq, d.seq + d.seqlen);
    reset(d);
    const int code = c.valid ? unicodetocp437(c.ch) : -1;
    if (code > 0) {
        emit(d, static_cast<std::uint8_t>(code));
    } else {
        emitext(d, SCAN_UNKNOWN);
    }
}

void ground(KeyDecoder &d, unsigned char byte) {
    if (byte == ESC) {
        d.state = State::escape;
    } else if (byte == 0) {
        emitext(d, SCAN_CTRLAT);
    } else if (byte == '\n') {
        emit(d, KEY_ENTER); // the tty turns Enter's CR into NL
    } else if (byte == 0x7F) {
        emit(d, KEY_BACKSPACE);
    } else if (byte < 0x80) {
        emit(d, byte);
    } else {
        startutf8(d, byte);
    }
}

} // namespace

void feedkeybyte(KeyDecoder &d, unsigned char byte) {
    switch (d.state) {
    case State::ground:
        ground(d, byte);
        return;
    case State::escape:
        if (byte == '[') {
            d.state = State::csi;
        } else if (byte == 'O') {
            d.state = State::ss3;
        } else if (byte == ESC) {
            emit(d, 27); // the first Esc was a key of its own
        } else {
            // The game has no use for Alt: an Esc and a key typed quickly after it (Esc, then Y
            // to the quit question) are the two keys.
            reset(d);
            emit(d, 27);
            feedkeybyte(d, byte);
        }
        return;
    case State::csi:
        if (d.seqlen == 0 && !d.seqlong && byte == '[') {
            d.state = State::linuxfn;
        } else if (d.seqlen == 0 && !d.seqlong && byte == 'M') {
            // An X10 mouse report: three bytes of any value follow, none of them a key.
            d.state = State::mouse;
            d.utf8left = 3;
        } else if (byte == '$' && d.seqlen > 0 && d.seq[d.seqlen - 1] >= '0' &&
                   d.seq[d.seqlen - 1] <= '9') {
            finishcsi(d, byte); // rxvt's Shift form, whose final lies among the intermediates
        } else if (byte >= 0x20 && byte <= 0x3F) {
            keep(d, byte);
        } else if (byte >= 0x40 && byte <= 0x7E) {
            finishcsi(d, byte);
        } else {
            unknown(d); // broken off: the byte starts something new
            feedkeybyte(d, byte);
        }
        return;
    case State::ss3:
        if (byte >= 0x30 && byte <= 0x3F) {
            keep(d, byte);
        } else if (byte >= 0x40 && byte <= 0x7E) {
            finishss3(d, byte);
        } else {
            unknown(d);
            feedkeybyte(d, byte);
        }
        return;
    case State::linuxfn:
        if (byte >= 'A' && byte <= 'E') {
            reset(d);
            emitext(d, static_cast<std::uint8_t>(SCAN_F1 + (byte - 'A')));
        } else if (byte >= 0x20 && byte <= 0x7E) {
            unknown(d);
        } else {
            unknown(d);
            feedkeybyte(d, byte);
        }
        return;
    case State::mouse:
        if (--d.utf8left == 0) {
            unknown(d);
        }
        return;
    case State::utf8:
        if (byte >= 0x80 && byte <= 0xBF) {
            keep(d, byte);
            if (--d.utf8left == 0) {
                finishutf8(d);
            }
        } else {
            unknown(d);
            feedkeybyte(d, byte);
        }
        return;
    }
}

void feedkeybytes(KeyDecoder &d, const unsigned char *bytes, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        feedkeybyte(d, bytes[i]);
    }
}

bool keydecoderwaiting(const KeyDecoder &d) {
    return d.state != State::ground;
}

void flushkeydecoder(KeyDecoder &d) {
    if (d.state == State::escape) {
        reset(d);
        emit(d, 27);
    } else if (d.state != State::ground) {
        unknown(d);
    }
}

bool popkey(KeyDecoder &d, std::uint16_t &key) {
    if (d.keys.empty()) {
        return false;
    }
    key = d.keys.front();
    d.keys.pop_front();
    return true;
}

} // namespace tavoline::terminal

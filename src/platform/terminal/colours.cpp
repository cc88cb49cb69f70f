#include "platform/terminal/colours.h"

#include "platform/pc/palette.h"

namespace tavoline::terminal {

namespace {

using pc::pcrgb;

// The nearest entries of the xterm 256-colour palette (its 6x6x6 cube and grey ramp), which is
// the same on every terminal that has it.
constexpr int cube[16] = {16, 19, 34, 37, 124, 127, 130, 248, 240, 63, 83, 87, 203, 207, 227, 231};

// The PC numbers colours blue-green-red (bit 0 blue), ANSI red-green-blue (bit 0 red).
int ansi(int pc) {
    return (pc & 8) | ((pc & 1) << 2) | (pc & 2) | ((pc & 4) >> 2);
}

int terminalcolour(int pc, ColourDepth depth) {
    switch (depth) {
    case ColourDepth::direct:
        // Direct-colour terminfo sends values below 8 as the ANSI colours of the user's
        // palette; black is sent as the darkest grey above them instead.
        return pc == 0 ? 0x010101 : static_cast<int>(pcrgb(pc));
    case ColourDepth::cube256:
        return cube[pc];
    case ColourDepth::sixteen:
        return ansi(pc);
    case ColourDepth::eight:
        return ansi(pc) & 7;
    case ColourDepth::none:
        break;
    }
    return -1;
}

} // namespace

ColourDepth colourdepth(int colours, bool rgb) {
    if (rgb && colours >= 0x1000000) {
        return ColourDepth::direct;
    }
    if (colours >= 256) {
        return ColourDepth::cube256;
    }
    if (colours >= 16) {
        return ColourDepth::sixteen;
    }
    if (colours >= 8) {
        return ColourDepth::eight;
    }
    return ColourDepth::none;
}

TermColours terminalcolours(unsigned char attribute, ColourDepth depth) {
    const int fg = attribute & 0x0F;
    const int bg = (attribute >> 4) & 0x07;
    TermColours out{terminalcolour(fg, depth), terminalcolour(bg, depth), false, false,
                    (attribute & 0x80) != 0};
    if (depth == ColourDepth::eight || depth == ColourDepth::none) {
        out.bold = fg >= 8;
    }
    if (depth == ColourDepth::none) {
        out.reverse = bg != 0;
    }
    return out;
}

} // namespace tavoline::terminal

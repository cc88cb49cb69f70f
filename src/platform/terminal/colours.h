// The 16 colours of the PC text attribute (pc/palette.h) on whatever colours a terminal offers.
#pragma once

namespace tavoline::terminal {

enum class ColourDepth {
    none,    // no colours: bold and reverse only
    eight,   // the 8 ANSI colours; bright foregrounds by bold
    sixteen, // the terminal's own 16
    cube256, // the fixed 256-colour palette of xterm
    direct,  // 24-bit colour values
};

// What a terminal that reports `colours` colours (curses' COLORS) can show; `rgb` is its terminfo
// flag saying that colour numbers are direct RGB values.
ColourDepth colourdepth(int colours, bool rgb);

// How a PC attribute byte is drawn: terminal colour numbers for foreground and background (-1
// when the terminal has no colours), and the attributes that stand in for what they cannot show.
struct TermColours {
    int fg;
    int bg;
    bool bold;    // brightness of a foreground the colours cannot show
    bool reverse; // a coloured background on a terminal without colours
    bool blink;   // bit 7, the adapter's blink bit
};

TermColours terminalcolours(unsigned char attribute, ColourDepth depth);

} // namespace tavoline::terminal

// The text mode as a back end that draws it keeps it (the window, the page): what the machine
// showed last, what of it blinks and in which phase, the dots of the 720x400 picture and what
// they show, and the frame drawn from them into the back end's pixels. The back end only brings
// its pixels and sends what a frame drew.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/pc/backend.h"
#include "platform/pc/font.h"
#include "platform/pc/picture.h"
#include "platform/pc/textmode.h"

namespace tavoline::pc {

struct TextScreen {
    Font font;
    std::vector<std::uint32_t> dots;      // SCREEN_PIXELS, made when the back end starts
    Scaler scaler;                        // for the size of the back end's pixels
    DrawnText drawn;                      // what `dots` and the back end's pixels show
    const unsigned char *cells = nullptr; // the machine's, kept for a frame drawn on its own
    Cursor cursor;
    Blinking blinking;
    Clock::time_point blinkstart; // when the blink counters started
    BlinkPhase phase;             // what blinks is drawn in this phase
    bool redraw = true;           // the next frame is drawn whole: the pixels are new
};

// Takes what the machine shows (the arguments of Backend::show) and the blink's phase now; the
// back end then draws a frame.
void takeshown(TextScreen &screen, const unsigned char *cells, int cursorx, int cursory,
               bool cursorshown);

// Takes the blink's phase at `now`: true when something that blinks has turned since the last
// frame, which is then to be drawn.
bool blinkturned(TextScreen &screen, Clock::time_point now);

// The moment to wake at for `deadline`: sooner when something blinks, never for a hidden cursor.
Clock::time_point wakeat(const TextScreen &screen, Clock::time_point now,
                         Clock::time_point deadline);

// What a frame drew: the whole of the pixels (the bars black), or only the areas of the cells
// that changed.
struct Frame {
    bool whole = false;
    ChangedAreas areas;
};

// Draws what changed since the last frame into `pixels` (the scaler's width by height, lines
// `pitch` pixels apart): the whole of them when `redraw` was set, which it then clears.
Frame drawframe(TextScreen &screen, std::uint32_t *pixels, int pitch);

} // namespace tavoline::pc

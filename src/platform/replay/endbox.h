// The box a playback at real pace shows over the last picture once its recording has ended, so
// that the end is seen as an end and not as a program that froze: it says so, and that any key
// leaves. It is the replay's own (the game's message boxes belong to the game), written straight
// into the machine's cells with the console library's rectangle copies, and taken away again by
// putting back the cells that were under it.
#pragma once

#include "platform/platform.h"

namespace tavoline::replay {

// Where the box stands, in the 1-based cells of gettext and puttext: below the middle of the
// screen, so that a message box of the game's that the recording ended on stays in sight.
inline constexpr int ENDBOX_LEFT = 19;
inline constexpr int ENDBOX_TOP = 17;
inline constexpr int ENDBOX_RIGHT = 62;
inline constexpr int ENDBOX_BOTTOM = 19;
inline constexpr int ENDBOX_COLS = ENDBOX_RIGHT - ENDBOX_LEFT + 1;
inline constexpr int ENDBOX_ROWS = ENDBOX_BOTTOM - ENDBOX_TOP + 1;
inline constexpr const char ENDBOX_TEXT[] = "The recording has ended; any key leaves.";
// The same box where a recording that was cut short (no end line) stops.
inline constexpr const char ENDBOX_CUTSHORT_TEXT[] = "  Recording cut short; any key leaves.  ";
static_assert(sizeof ENDBOX_CUTSHORT_TEXT == sizeof ENDBOX_TEXT, "one width for both");

// The cells under the box while it is shown.
struct EndBox {
    unsigned char under[ENDBOX_COLS * ENDBOX_ROWS * 2];
};

// Keeps the cells under the box in `box` and draws the box over them, saying `text` (one of the
// two above).
void showendbox(EndBox &box, const char *text = ENDBOX_TEXT);

// Puts back the cells the box was drawn over.
void hideendbox(const EndBox &box);

} // namespace tavoline::replay

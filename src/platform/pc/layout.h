// Where the text mode's picture goes in a window: the 720x400 dots shown at the 4:3 shape of the
// old monitor, at a whole multiple of 720x540 where one fits, centred with black bars around it,
// never stretched out of shape.
#pragma once

#include "platform/pc/textmode.h"

namespace tavoline::pc {

// The picture at scale 1: 720 dots wide and as high as 4:3 makes it (the monitor drew the 400
// lines over the same height as any other mode).
inline constexpr int ASPECT_WIDTH = 4;
inline constexpr int ASPECT_HEIGHT = 3;
inline constexpr int PICTURE_WIDTH = SCREEN_WIDTH_DOTS;
inline constexpr int PICTURE_HEIGHT = SCREEN_WIDTH_DOTS * ASPECT_HEIGHT / ASPECT_WIDTH; // 540

struct Rect {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    bool operator==(const Rect &) const = default;
};

// The largest whole multiple of the picture that fits an area `width` x `height` (the display's
// usable part); 1 when not even that fits.
int wholescale(int width, int height);

// The picture in a window of `width` x `height` pixels: the largest whole multiple that fits,
// or, in a window smaller than scale 1, the largest 4:3 rectangle; centred.
Rect picturerect(int width, int height);

// How many times each of `source` dots (or lines) is repeated before the picture is smoothed
// down to `size`: the fewest whole repeats that reach it, so that every dot keeps the same size
// and only its edges are blended.
int wholerepeat(int source, int size);

} // namespace tavoline::pc

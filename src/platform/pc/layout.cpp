#include "platform/pc/layout.h"

#include <algorithm>

namespace tavoline::pc {

int wholescale(int width, int height) {
    return std::max(1, std::min(width / PICTURE_WIDTH, height / PICTURE_HEIGHT));
}

Rect picturerect(int width, int height) {
    width = std::max(width, 0);
    height = std::max(height, 0);
    Rect r;
    if (const int n = std::min(width / PICTURE_WIDTH, height / PICTURE_HEIGHT); n >= 1) {
        r.w = n * PICTURE_WIDTH;
        r.h = n * PICTURE_HEIGHT;
    } else if (width * ASPECT_HEIGHT <= height * ASPECT_WIDTH) {
        r.w = width;
        r.h = width * ASPECT_HEIGHT / ASPECT_WIDTH;
    } else {
        r.h = height;
        r.w = height * ASPECT_WIDTH / ASPECT_HEIGHT;
    }
    r.x = (width - r.w) / 2;
    r.y = (height - r.h) / 2;
    return r;
}

int wholerepeat(int source, int size) {
    return source <= 0 ? 1 : std::max(1, (size + source - 1) / source);
}

} // namespace tavoline::pc

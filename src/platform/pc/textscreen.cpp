#include "platform/pc/textscreen.h"

#include <algorithm>
#include <cstddef>

namespace tavoline::pc {

void takeshown(TextScreen &screen, const unsigned char *cells, int cursorx, int cursory,
               bool cursorshown) {
    screen.cells = cells;
    screen.cursor = {.x = cursorx, .y = cursory, .shown = cursorshown};
    screen.blinking = blinking(cells, screen.cursor);
    screen.phase = blinkphase(Clock::now() - screen.blinkstart);
}

bool blinkturned(TextScreen &screen, Clock::time_point now) {
    const BlinkPhase phase = blinkphase(now - screen.blinkstart);
    const bool turned = (screen.blinking.cursor && phase.cursoron != screen.phase.cursoron) ||
                        (screen.blinking.text && phase.texton != screen.phase.texton);
    screen.phase = phase;
    return turned;
}

Clock::time_point wakeat(const TextScreen &screen, Clock::time_point now,
                         Clock::time_point deadline) {
    Clock::time_point wake = deadline;
    if (const auto turn = nextblinkturn(now - screen.blinkstart, screen.blinking);
        turn != std::chrono::nanoseconds::max()) {
        wake = std::min(wake, screen.blinkstart + turn);
    }
    return wake;
}

Frame drawframe(TextScreen &screen, std::uint32_t *pixels, int pitch) {
    Frame frame;
    frame.whole = screen.redraw;
    if (frame.whole) {
        // The bars around the picture, black.
        for (int y = 0; y < screen.scaler.height; ++y) {
            std::fill_n(pixels + static_cast<std::ptrdiff_t>(y) * pitch, screen.scaler.width,
                        0xFF000000u);
        }
        screen.drawn.valid = false;
    }
    if (screen.cells != nullptr) {
        const ChangedCells changed = drawchanged(screen.font, screen.cells, screen.cursor,
                                                 screen.phase, screen.drawn, screen.dots.data());
        if (frame.whole) {
            scalearea(screen.scaler, screen.dots.data(), screen.scaler.picture, pixels, pitch);
        } else {
            frame.areas = changedareas(screen.scaler, changed);
            for (int i = 0; i < frame.areas.count; ++i) {
                scalearea(screen.scaler, screen.dots.data(),
                          frame.areas.rects[static_cast<std::size_t>(i)], pixels, pitch);
            }
        }
    }
    screen.redraw = false;
    return frame;
}

} // namespace tavoline::pc

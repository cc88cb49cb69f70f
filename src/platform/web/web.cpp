#include "platform/web/web.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <emscripten.h>
#include <vector>

#include "platform/pc/companion.h"
#include "platform/pc/cp437.h"
#include "platform/pc/font.h"
#include "platform/pc/keypress.h"
#include "platform/pc/layout.h"
#include "platform/pc/picture.h"
#include "platform/pc/textmode.h"
#include "platform/pc/textscreen.h"
#include "platform/pc/utf8.h"
#include "platform/pc/wait.h"
#include "platform/platform.h"
#include "platform/web/fontdata.h"
#include "platform/web/places.h"

// The page's side of each call: page.js puts these on Module.tavoline before the program runs.
// clang-format off
// NOLINTBEGIN
EM_ASYNC_JS(void, page_sleep, (double ms, int untilkey),
            { await Module.tavoline.sleep(ms, untilkey != 0); });
EM_JS(int, page_nextkey, (char *code, int *letter, int *mods, char *text, int textsize),
      { return Module.tavoline.nextkey(code, letter, mods, text, textsize); });
EM_JS(int, page_hidden, (), { return Module.tavoline.hidden() ? 1 : 0; });
EM_JS(int, page_replaywaiting, (), { return Module.tavoline.replaywaiting() ? 1 : 0; });
EM_JS(int, page_canvaswidth, (), { return Module.tavoline.canvaswidth(); });
EM_JS(int, page_canvasheight, (), { return Module.tavoline.canvasheight(); });
EM_JS(void, page_draw, (const void *pixels, int width, int height, int x, int y, int w, int h),
      { Module.tavoline.draw(pixels, width, height, x, y, w, h); });
EM_JS(void, page_screentext, (const char *text, const char *title),
      { Module.tavoline.screentext(UTF8ToString(text), UTF8ToString(title)); });
EM_JS(void, page_say, (const char *text), { Module.tavoline.say(UTF8ToString(text)); });
// NOLINTEND
// clang-format on

namespace tavoline::web {

namespace {

// The modifier bits of page_nextkey, as page.js packs them.
constexpr int MOD_CTRL = 1;
constexpr int MOD_ALT = 2;
constexpr int MOD_SHIFT = 4;
constexpr int MOD_CAPS = 8;
constexpr int MOD_NUM = 16;

// How long the game may go on past due deadlines without giving the page a turn for its events
// (keys, a resize): a quarter of a 60 Hz frame.
constexpr auto YIELD_INTERVAL = std::chrono::milliseconds(4);

struct Page {
    pc::TextScreen screen;             // the text mode shown, drawn as the window draws it
    std::vector<std::uint32_t> pixels; // the canvas's, as 0xAARRGGBB while drawn
    std::vector<std::uint32_t> rgba;   // the same as the canvas takes them: R, G, B, A bytes
    std::string text;                  // the screen's text last given to the page
    std::string (*title)() = nullptr;
    bool sleepforkey = false;        // the wait now sleeping ends at a key
    bool toldhidden = false;         // a hosting page, hidden, has come back once as held
    pc::Clock::time_point lastyield; // when the page last had its turn (a sleep ended)
};

Page page;

// The canvas's pixels of `area` into the bytes the canvas takes.
void torgba(pc::Rect area) {
    const int width = page.screen.scaler.width;
    for (int y = area.y; y < area.y + area.h; ++y) {
        const std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        for (int x = area.x; x < area.x + area.w; ++x) {
            const std::uint32_t p = page.pixels[row + static_cast<std::size_t>(x)];
            page.rgba[row + static_cast<std::size_t>(x)] =
                0xFF000000u | (p & 0x0000FF00u) | ((p >> 16) & 0xFFu) | ((p & 0xFFu) << 16);
        }
    }
}

void sendarea(pc::Rect area) {
    if (area.w <= 0 || area.h <= 0) {
        return;
    }
    torgba(area);
    page_draw(page.rgba.data(), page.screen.scaler.width, page.screen.scaler.height, area.x, area.y,
              area.w, area.h);
}

// Takes the canvas's size now; a new one is drawn whole. The page shapes the canvas as the
// picture (the largest 4:3 its place has), so the dots fill all of it: at a whole multiple of
// the text mode's picture dot for dot, between them each dot repeated the fewest whole times
// that reach the size and smoothed down to it, as the window scales.
void measure() {
    const int width = std::max(1, page_canvaswidth());
    const int height = std::max(1, page_canvasheight());
    if (width == page.screen.scaler.width && height == page.screen.scaler.height) {
        return;
    }
    page.screen.scaler = pc::makescaler(width, height, {.x = 0, .y = 0, .w = width, .h = height});
    const auto size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    page.pixels.assign(size, 0xFF000000u);
    page.rgba.assign(size, 0xFF000000u);
    page.screen.redraw = true;
}

// The screen as text, a line a row, for the page's live region and for its tests.
void sendtext() {
    std::string text;
    for (int row = 0; row < SCREEN_ROWS; ++row) {
        std::string line;
        for (int col = 0; col < SCREEN_COLS; ++col) {
            line += pc::utf8(pc::cp437tounicode(page.screen.cells[2 * (row * SCREEN_COLS + col)]));
        }
        while (!line.empty() && line.back() == ' ') {
            line.pop_back();
        }
        text += line;
        text += '\n';
    }
    if (text == page.text) {
        return;
    }
    page.text = text;
    const std::string title = page.title != nullptr ? page.title() : std::string("Tavoline");
    page_screentext(text.c_str(), title.c_str());
}

// Draws what changed since the last frame, as the window does, and hands the page its areas.
void present() {
    measure();
    const pc::Frame frame =
        pc::drawframe(page.screen, page.pixels.data(), page.screen.scaler.width);
    if (frame.whole) {
        sendarea({0, 0, page.screen.scaler.width, page.screen.scaler.height});
        return;
    }
    for (int i = 0; i < frame.areas.count; ++i) {
        sendarea(frame.areas.rects[static_cast<std::size_t>(i)]);
    }
}

void show(const unsigned char *cells, int cursorx, int cursory, bool cursorshown) {
    pc::takeshown(page.screen, cells, cursorx, cursory, cursorshown);
    present();
    sendtext();
}

// Draws again what blinks when it has turned since the last frame.
void blink(pc::Clock::time_point now) {
    if (pc::blinkturned(page.screen, now)) {
        present();
    }
}

// Takes the keys the page has; true when one went into the keyboard buffer.
bool takekeys() {
    bool pushed = false;
    std::array<char, 32> code{}; // KeyboardEvent.code: "ArrowUp", "KeyW"
    int letter = 0;
    int mods = 0;
    std::array<char, 16> text{};
    while (page_nextkey(code.data(), &letter, &mods, text.data(), static_cast<int>(text.size())) !=
           0) {
        const pc::Modifiers modifiers{.ctrl = (mods & MOD_CTRL) != 0,
                                      .alt = (mods & MOD_ALT) != 0,
                                      .shift = (mods & MOD_SHIFT) != 0,
                                      .capslock = (mods & MOD_CAPS) != 0,
                                      .numlock = (mods & MOD_NUM) != 0};
        const pc::KeyAction action =
            pc::keydown(placeof(code.data()), static_cast<char>(letter), modifiers);
        switch (action.kind) {
        case pc::KeyAction::Kind::key:
            pc::pushkey(action.key);
            pushed = true;
            continue;
        case pc::KeyAction::Kind::interrupt:
            throw Interrupted{Interrupted::Why::interrupt};
        case pc::KeyAction::Kind::fullscreen: // the page's own, where the browser lets it
            continue;
        case pc::KeyAction::Kind::none:
            break;
        }
        // The browser gives a press and its character in one event: the character is the
        // key unless the press was taken by its place.
        if (!action.swallowtext) {
            for (const std::uint16_t key : pc::textkeys(text.data())) {
                pc::pushkey(key);
                pushed = true;
            }
        }
    }
    return pushed;
}

// The machine's round of a wait sleeps in the page's event loop: until `wake`, or a key when
// the wait is for one, or whatever else the page has for the game (a hidden or resized page, a
// recording dropped). The page has no descriptors.
int pagesleep(pollfd *, int, pc::Clock::time_point wake) {
    const pc::Clock::time_point now = pc::Clock::now();
    const double ms =
        wake == pc::Clock::time_point::max()
            ? -1.0
            : std::max(0.0, std::chrono::duration<double, std::milli>(wake - now).count());
    page_sleep(ms, page.sleepforkey ? 1 : 0);
    page.lastyield = pc::Clock::now();
    return 0;
}

// A hidden page holds the game as a stopped process does: its timers are slowed to a second or
// more, which no pace survives. The game comes back paused (the machine presses P in play).
// A hosting page (a companion attached) is not held: it serves its remotes all the while, its
// waits as slow as a hidden page's timers. It comes back from its first hidden look as held, so
// that in play the game stops at its pause box, which its remotes see.
bool holdwhilehidden() {
    if (page_hidden() == 0) {
        page.toldhidden = false;
        return false;
    }
    if (pc::companionwatches()) {
        const bool first = !page.toldhidden;
        page.toldhidden = true;
        return first;
    }
    while (page_hidden() != 0) {
        page_sleep(-1.0, 0); // until the page is shown again
    }
    page.screen.redraw = true;
    present();
    return true;
}

bool wait(pc::Clock::time_point deadline, bool untilkey) {
    bool pushed = false;
    bool looked = false;
    for (;;) {
        if (holdwhilehidden()) {
            return true; // the machine sees to what a hold means: in play, the game comes back
                         // paused
        }
        if (page_replaywaiting() != 0) {
            throw Interrupted{Interrupted::Why::replay};
        }
        pushed = takekeys() || pushed;
        const pc::Clock::time_point now = pc::Clock::now();
        blink(now);
        if (measure(), page.screen.redraw) {
            present();
        }
        // A deadline already past needs a look at the page's events only when the page has not
        // had its turn lately: a sleep of no time is a task of the page's and a whole unwinding
        // of the game's stack, and the game asks for one at every delay that is already due.
        const bool lately = now - page.lastyield < YIELD_INTERVAL && !pc::companion::attached();
        if ((untilkey && pushed) || (now >= deadline && (looked || lately))) {
            return false;
        }
        page.sleepforkey = untilkey;
        const pc::Round round =
            pc::waitround(nullptr, 0, pc::wakeat(page.screen, now, deadline), pagesleep);
        looked = true;
        if (round.shown) {
            return false; // the companion has a new picture for the machine to show
        }
    }
}

// The page stays: there is nothing to give back.
void stop() {}

constexpr pc::Backend BACKEND = {.show = show, .wait = wait, .stop = stop};

} // namespace

const pc::Backend *start(std::string &why) {
    if (!pc::parsefont(FONT_BYTES, FONT_SIZE, page.screen.font, why)) {
        return nullptr;
    }
    page.screen.dots.assign(pc::SCREEN_PIXELS, 0);
    page.screen.blinkstart = pc::Clock::now();
    page.screen.drawn = {};
    page.screen.redraw = true;
    page.text.clear();
    measure();
    return &BACKEND;
}

// For the browser test of the canvas: what the canvas's pixels show, as the cells (4000 bytes),
// then the cell whose cursor is drawn (-1 for none) and whether blinking characters are drawn,
// as two 32-bit numbers.
extern "C" EMSCRIPTEN_KEEPALIVE const unsigned char *tavoline_drawn() {
    static std::array<unsigned char, pc::TEXT_CELL_BYTES + 8> out{};
    std::copy(page.screen.drawn.cells.begin(), page.screen.drawn.cells.end(), out.begin());
    const std::int32_t extra[2] = {page.screen.drawn.cursorcell, page.screen.drawn.texton ? 1 : 0};
    std::memcpy(out.data() + pc::TEXT_CELL_BYTES, extra, sizeof extra);
    return out.data();
}

void settitlesource(std::string (*title)()) {
    page.title = title;
}

void say(const std::string &text) {
    page_say(text.c_str());
}

} // namespace tavoline::web

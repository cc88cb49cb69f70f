// The browser's back end of the PC: the 80x25 text mode drawn on the page's canvas with the
// picture code the window uses, dot for dot; keys and touches from the page's events; the
// waits asleep in the browser's event loop (Asyncify), so that the game keeps its own loops.
// The page's side (the canvas at its animation frames, the events, the screen's text for screen
// readers, the sound's worklet) is in page.js; this side calls it through `Module.tavoline`.
#pragma once

#include <cstdint>
#include <string>

#include "platform/pc/backend.h"

namespace tavoline::web {

// Takes the font built into the page and measures the canvas: the back end to start the
// machine on. On failure nullptr, with `why`.
const pc::Backend *start(std::string &why);

// Thrown out of a wait, through the game, to the page's main: the game ends here.
struct Interrupted {
    enum class Why : std::uint8_t {
        interrupt, // Ctrl+C, as in a terminal: the game ends as by the signal
        replay,    // a recording was dropped on the page (or opened): it plays now
    };
    Why why;
};

// The page's title at each frame shown, from the program (the level and the scores).
void settitlesource(std::string (*title)());

// Shows `text` below the picture (the line on leaving, a message), or nothing when empty.
void say(const std::string &text);

} // namespace tavoline::web

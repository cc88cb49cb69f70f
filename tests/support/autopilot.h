// A player for tests: it answers the intro and the message boxes and steers the worms towards the
// digit through the key script, so that whole games can be played on the headless machine. It
// steers as the game's computer player does (game/computer.h), but its keys are the machine's, so
// that a recording holds them.
#pragma once

#include <cstdint>
#include <functional>

namespace tavoline::testing {

struct AUTOPILOT {
    // Levels to finish; when the next level's start box has been answered it quits with Esc and Y.
    int levels = 1;
    // Runs at every kbhit and getch of the game, before the autopilot answers: in STATE_PLAY that
    // is on entering play and after every tick.
    std::function<void()> watch;
    // While false it presses no steering keys: the worms run on until they hit something.
    bool steer = true;
    // It steers the worms below this one (the computer may steer the other).
    int worms = 2;

    // What it saw.
    int levelstarts = 0;         // start boxes answered
    int deaths = 0;              // death boxes answered
    int turns = 0;               // steering keys pushed
    std::uint64_t playreads = 0; // key reads of the play loop
};

// Installs the autopilot as the headless machine's poll hook. `pilot` must outlive the game.
void engage(AUTOPILOT &pilot);

} // namespace tavoline::testing

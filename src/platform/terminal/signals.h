// The terminal back end's signals, all taken from one descriptor on the game's own thread: the
// signals that end the program end it at once, through the machine's way out; a stop (Ctrl+Z),
// a resize and a continue are noted, for the back end to see to at its next wait, never in the
// middle of a frame.
#pragma once

namespace tavoline::terminal {

// Blocks the signals the back end takes, before any other thread starts (the audio's included),
// so that every thread inherits the mask and the signals reach only the descriptor.
void startsignals();

// The descriptor to poll: readable when a signal is waiting.
int signalsfd();

// Takes every signal that is waiting: the first that ends the program ends it here.
void takesignals();

// What was noted since the last call, then forgotten.
struct PictureSignals {
    bool stop = false;      // Ctrl+Z
    bool resize = false;    // the terminal's size changed
    bool continued = false; // continued after a stop that was not ours
};
PictureSignals picturesignals();
bool picturesignalswaiting();

} // namespace tavoline::terminal

// The speaker on SDL2's audio, for the platform's own use: started and stopped with the machine.
#pragma once

#include <cstdint>

#include "platform/pc/backend.h"

namespace tavoline::pc {

// Starts the audio thread, which loads SDL2 and opens the device while the game goes on; until
// it is open, and for ever when there is no device or no library, the game plays in silence at
// the same pace. `volume` 1..100.
void startspeaker(int volume);

// Asks the audio thread to close the device and waits for it at most `wait_ms`; false when it
// did not finish in that time (a sound server that does not answer), and the program must then
// end without waiting for it.
bool stopspeaker(int wait_ms);

// For a remote screen, which plays another machine's speaker: on at hz, or off (0), at `at`,
// which may lie ahead. Nothing when the speaker was not started.
void soundat(Clock::time_point at, std::uint16_t hz);

// The speaker's own part of sound, nosound and soundat (pc/sound.cpp): the tone on at hz, or
// off (0), from `at`, handed to the speaker's renderer. Nothing when the speaker was not started.
// Each speaker (native, browser) defines it.
void queuetone(Clock::time_point at, std::uint16_t hz);

} // namespace tavoline::pc

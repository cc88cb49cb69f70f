// The music macro interpreter on the speaker.
#pragma once

#include "game/game.h"

namespace tavoline {

#include <cstdint>

// Plays the tune; returns the delay units it waited.
std::uint32_t play(const char *s, PFNHOOKSND pfn);
int getint(const char *s, int *i);
int trunc(double val);
// Waits `units`; with a hook, in slices with a call of the hook after each. `tuneunits` is what
// the tune had waited before; returns what it has waited after.
std::uint32_t customdelay(unsigned int units, PFNHOOKSND pfn, std::uint32_t tuneunits = 0);

} // namespace tavoline

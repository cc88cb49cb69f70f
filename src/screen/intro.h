// The intro screen and its ring of stars.
#pragma once

#include <cstdint>

namespace tavoline {

void onintro();

// Up to two lines that the program may show on the free rows at the foot of the intro screen,
// below the ring (a network host's command lines for its guest and watchers); none unless set.
inline constexpr int INTRO_NOTES = 2;
extern const char *intronotes[INTRO_NOTES];

// The music player's hook during the intro tune: draws the ring as it stands `tuneunits` into
// the tune, never waiting.
void sparklepause(std::uint32_t tuneunits);

} // namespace tavoline

// The intro screen and its ring of stars.
#pragma once

#include <cstdint>

namespace tavoline {

void onintro();

// Up to four lines that the program may show on the intro screen's free rows (a network host's
// command lines for its guest and watchers at the foot, below the ring; its addresses for a
// browser on the blank rows inside the ring, at its foot and its head); none unless set.
inline constexpr int INTRO_NOTES = 4;
extern const char *intronotes[INTRO_NOTES];

// The intro screen's line on where to read more (the README and the manual page, unless the
// program is somewhere that has neither: the page names its About box).
extern const char *introguide;

// The music player's hook during the intro tune: draws the ring as it stands `tuneunits` into
// the tune, never waiting.
void sparklepause(std::uint32_t tuneunits);

} // namespace tavoline

// The intro screen and its ring of stars.
#pragma once

#include <cstdint>

namespace tavoline {

void onintro();

// The music player's hook during the intro tune: draws the ring as it stands `tuneunits` into
// the tune, never waiting.
void sparklepause(std::uint32_t tuneunits);

} // namespace tavoline

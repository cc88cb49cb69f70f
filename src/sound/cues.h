// The four tunes of the game.
#pragma once

#include "game/game.h"

namespace tavoline {

inline constexpr int TUNE_INTRO = 1;
inline constexpr int TUNE_LEVELSTART = 2;
inline constexpr int TUNE_WORMHITSNUM = 3;
inline constexpr int TUNE_WORMDIES = 4;

void playsnd(int track, PFNHOOKSND pfn);

} // namespace tavoline

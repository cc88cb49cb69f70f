// The four tunes of the game.
#pragma once

#include <cstdint>

#include "game/game.h"

namespace tavoline {

inline constexpr int TUNE_INTRO = 1;
inline constexpr int TUNE_LEVELSTART = 2;
inline constexpr int TUNE_WORMHITSNUM = 3;
inline constexpr int TUNE_WORMDIES = 4;

// Plays tune `track`; returns the delay units it waited (0 for a track that is no tune).
std::uint32_t playsnd(int track, PFNHOOKSND pfn);

} // namespace tavoline

// The result of the game in `game`, for the best score and the line on leaving (best/).
#pragma once

#include "best/result.h"

namespace tavoline {

// Each worm's level, score and name as the game left them, and whether it counts for the best
// (a person steered it all through: game/seat.h).
best::RESULT gameresult();

} // namespace tavoline

// The result of the game in `game`, for the best score and the line on leaving (best/).
#pragma once

#include "best/result.h"

namespace tavoline {

// Each worm's level, score and name as the game left them.
best::RESULT gameresult();

} // namespace tavoline

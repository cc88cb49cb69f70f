// The time the machine reads for its delay clock and its frames: the steady clock, or a clock
// of a test's own, so that the pacing can be tested on a fake back end without waiting.
#pragma once

#include "platform/pc/backend.h"

namespace tavoline::pc {

// `now` is read in place of the steady clock from here on; nullptr gives the steady clock back.
void setmachineclock(Clock::time_point (*now)());

} // namespace tavoline::pc

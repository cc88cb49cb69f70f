// Modal one-line message boxes in the middle of the screen.
#pragma once

namespace tavoline {

// Message numbers.
inline constexpr int MSG_START = 0;
inline constexpr int MSG_QUIT = 1;
inline constexpr int MSG_PAUSE = 2;
inline constexpr int MSG_DIROZDIES = 3;
inline constexpr int MSG_RUVADIES = 4;

// Shows message msgno, waits for one of its keys and returns it upper-cased; the cells under the
// box are restored.
int msgbox(int msgno);

} // namespace tavoline

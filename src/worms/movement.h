// What lies ahead of a worm, and moving it one half-cell.
#pragma once

namespace tavoline {

inline constexpr int AHEAD_CLEAR = 0;
inline constexpr int AHEAD_NUMBER = 1;
inline constexpr int AHEAD_BLOCKED = 2;

int lookahead(int n);
void moveworm(int n);

} // namespace tavoline

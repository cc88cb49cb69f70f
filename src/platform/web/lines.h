// The page's own lines on its screen (what the program has to say between games, the remote's
// questions), written into the cell memory as a shell shows what a program printed.
#pragma once

#include <string>

namespace tavoline::web {

// Writes `text` on row `row` (counted from 1) in the shell's light grey on black, blanks after
// it, cut at the screen's edge.
void putline(int row, const std::string &text);

// Blanks every row.
void clearlines();

} // namespace tavoline::web

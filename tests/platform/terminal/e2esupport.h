// What the end-to-end tests of the terminal and of the network share: the check that a terminal
// was given back, a player that keeps a game going, and Ruva seen turned.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "tmuxpane.h"

namespace tavoline::testing {

using Screen = std::vector<std::u32string>;

// The program ended, and the terminal is as it was: its settings, the flags of the shell's own
// descriptor, the shell's screen, the cursor.
void expectgivenback(const TmuxPane &pane);

// Keeps the game in a pane going, so that it never stands still: Space for the start and death
// boxes, and Diroz steered round a square, a right turn a second. Called with each screen that a
// wait sees.
class KeepGoing {
  public:
    explicit KeepGoing(const TmuxPane &pane);
    void operator()(const Screen &s);

  private:
    const TmuxPane &pane_;
    int turn_ = 0;
    std::chrono::steady_clock::time_point nextturn_;
};

// Ruva sets off to the left along row 12 and would stay there unsteered, showing only lower half
// blocks, until it died at the wall: anything else left of the middle, outside the boxes' place,
// while Ruva still has all its lives and no death box shows, is Ruva turned (by a guest, or by
// the computer).
bool ruvaturned(const Screen &s);

} // namespace tavoline::testing

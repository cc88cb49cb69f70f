// The play loop: ticks of one key, one move per worm and the status line.
#pragma once

namespace tavoline {

void onplay();

} // namespace tavoline

// The machine's side of the way out: what the machine's start hands it.
#pragma once

namespace tavoline::pc {

// From the machine's start: `stopbackend` gives the back end's terminal or window back on the
// way out, and the way out can be taken (once) again.
void armwayout(void (*stopbackend)());

} // namespace tavoline::pc

// Where the worms start, and where the next digit goes.
#pragma once

namespace tavoline {

void getnextscaleoffset(char direction, int *c, int *r);
void setworms();
void dispworms();
void placenumtoeat(char init);

} // namespace tavoline
